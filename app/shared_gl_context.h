#pragma once

#include <QString>

#include <thread>

class QOpenGLContext;

namespace zorv::ui {

// The OpenGL context every window's context and the video engine's device share their
// textures and programs through. Making it loads the graphics driver, the longest single step
// of a start on a software renderer: it is made on a thread of its own while the start builds
// its other objects (with the platform's one-time check of threaded drawing, which the first
// window would make otherwise), and becomes the process's shared context when install() is
// called, before the first window or graphics device is made. GUI thread only, after the application
// object is made; it is deleted before the application object.
class SharedGlContext {
public:
    SharedGlContext();
    ~SharedGlContext();
    SharedGlContext(const SharedGlContext&) = delete;
    SharedGlContext& operator=(const SharedGlContext&) = delete;

    // Waits for the context and makes it the shared one; once. A context that could not be
    // made leaves every window with a context of its own, as the application object would.
    void install();
    // The OpenGL renderer's name (GL_RENDERER) once installed; empty without a context.
    QString renderer() const { return rendererName; }

private:
    std::thread maker;
    QOpenGLContext* context = nullptr;
    bool installed = false;
    QString rendererName;
};

} // namespace zorv::ui
