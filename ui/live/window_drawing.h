#pragma once

#include "engine/gpu.h"

#include <QString>

namespace zorv::ui {

// How the windows draw: with OpenGL (on the graphics card, the engine drawing the pictures in
// Qt Quick's frame), or in software (Qt Quick's software renderer, which repaints only what
// changed and flushes it to the screen, the tiles painting the pictures themselves).
enum class WindowDrawing { openGl, software };

// The choice for an OpenGL renderer of this name (GL_RENDERER): software where it is a software
// rasteriser, which would draw every frame of every window whole with the processor; else
// OpenGL. `asked` (the ZORV_RENDERER environment variable) overrides it: "opengl" or "software".
WindowDrawing chooseWindowDrawing(const QString& renderer, const QString& asked);
// The same with the environment's ZORV_RENDERER.
WindowDrawing chooseWindowDrawing(const QString& renderer);
// Makes Qt Quick draw so; before the first window is made.
void useWindowDrawing(WindowDrawing drawing);
// Whether the windows draw in software, as Qt Quick was told to.
bool windowsPainted();
// Options for the Gpu of windows that draw as Qt Quick was told to: painted in software.
engine::GpuOptions paintedGpuOptions();
// What draws the windows, as the details of the machine shown large name it: the graphics
// adapter (`adapter`, its OpenGL renderer) where they draw with OpenGL; the processor where Qt
// Quick's software renderer draws them, whatever OpenGL renderer the video engine has.
QString drawnOn(WindowDrawing drawing, const QString& adapter);
// The same for windows that draw as Qt Quick was told to.
QString drawnOn(const QString& adapter);

} // namespace zorv::ui
