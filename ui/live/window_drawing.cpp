#include "ui/live/window_drawing.h"

#include "engine/gl/gl_device.h"

#include <QCoreApplication>
#include <QQuickWindow>

namespace zorv::ui {

WindowDrawing chooseWindowDrawing(const QString& renderer, const QString& asked)
{
    const QString word = asked.trimmed().toLower();
    if (word == QLatin1String("software"))
        return WindowDrawing::software;
    if (word == QLatin1String("opengl"))
        return WindowDrawing::openGl;
    return engine::gl::isSoftwareRasteriser(renderer.toStdString()) ? WindowDrawing::software : WindowDrawing::openGl;
}

WindowDrawing chooseWindowDrawing(const QString& renderer)
{
    return chooseWindowDrawing(renderer, qEnvironmentVariable("ZORV_RENDERER"));
}

void useWindowDrawing(WindowDrawing drawing)
{
    QQuickWindow::setGraphicsApi(drawing == WindowDrawing::software ? QSGRendererInterface::Software
                                                                   : QSGRendererInterface::OpenGL);
}

bool windowsPainted()
{
    // Qt Quick's graphics API reads as OpenGL for its software renderer too; its back end says.
    return QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}

QString drawnOn(WindowDrawing drawing, const QString& adapter)
{
    if (drawing == WindowDrawing::software)
        return QCoreApplication::translate("WindowDrawing", "the processor, by Qt Quick's software renderer");
    return adapter;
}

QString drawnOn(const QString& adapter)
{
    return drawnOn(windowsPainted() ? WindowDrawing::software : WindowDrawing::openGl, adapter);
}

engine::GpuOptions paintedGpuOptions()
{
    engine::GpuOptions options;
    options.painted = windowsPainted();
    return options;
}

} // namespace zorv::ui
