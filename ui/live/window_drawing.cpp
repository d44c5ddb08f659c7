#include "ui/live/window_drawing.h"

#include "engine/gl/gl_device.h"

#include <QQuickWindow>

namespace zorv::ui {

WindowDrawing chooseWindowDrawing(const QString& asked)
{
    return asked.trimmed().toLower() == QLatin1String("software") ? WindowDrawing::software : WindowDrawing::openGl;
}

WindowDrawing chooseWindowDrawing()
{
    return chooseWindowDrawing(qEnvironmentVariable("ZORV_RENDERER"));
}

bool onSoftwareRasteriser(const QString& renderer)
{
    return engine::gl::isSoftwareRasteriser(renderer.toStdString());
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

engine::GpuOptions paintedGpuOptions()
{
    engine::GpuOptions options;
    options.painted = windowsPainted();
    return options;
}

} // namespace zorv::ui
