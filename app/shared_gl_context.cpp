#include "app/shared_gl_context.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QThread>

// Qt's own setter of the shared context, the one its AA_ShareOpenGLContexts start uses: Qt
// Quick's windows and QOpenGLContext::globalShareContext read what it sets.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace zorv::ui {

SharedGlContext::SharedGlContext()
{
    QThread* gui = QCoreApplication::instance()->thread();
    maker = std::thread([this, gui] {
        auto* made = new QOpenGLContext;
        made->setFormat(QSurfaceFormat::defaultFormat());
        if (!made->create())
            qWarning("Zorv: the shared OpenGL context could not be made");
        // The platform answers whether windows may draw on threads of their own by making a
        // context of its own once; asked here, the first window finds the answer made.
        QOpenGLContext::supportsThreadedOpenGL();
        // It lives on the GUI thread from here on; it was never made current here.
        made->moveToThread(gui);
        context = made;
    });
}

SharedGlContext::~SharedGlContext()
{
    if (maker.joinable())
        maker.join();
    if (installed && QOpenGLContext::globalShareContext() == context)
        qt_gl_set_global_share_context(nullptr);
    delete context;
}

void SharedGlContext::install()
{
    if (installed)
        return;
    if (maker.joinable())
        maker.join();
    installed = true;
    if (context == nullptr || !context->isValid())
        return;
    qt_gl_set_global_share_context(context);
    // The driver is loaded by now: the renderer's name is a short look on a small surface.
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    if (surface.isValid() && context->makeCurrent(&surface)) {
        const auto* name = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
        rendererName = QString::fromUtf8(name != nullptr ? name : "");
        context->doneCurrent();
    }
}

} // namespace zorv::ui
