#pragma once

#include "engine/gpu.h"

#include <QString>

namespace zorv::ui {

// How the windows draw: with OpenGL (on the graphics card, the engine drawing the pictures in
// Qt Quick's frame), or in software (Qt Quick's software renderer, which repaints only what
// changed and flushes it to the screen, the tiles painting the pictures themselves).
enum class WindowDrawing { openGl, software };

// The choice `asked` (the ZORV_RENDERER environment variable) says: "software", or else OpenGL.
// Where the renderer is a software rasteriser the software road costs about a quarter, but it is
// taken only when asked for: Qt Quick's software renderer (6.4) places an item shown again inside
// another by the state of a node it keeps none of, so that a console's tools that appear once its
// live is held stay unpainted until something else repaints their place.
WindowDrawing chooseWindowDrawing(const QString& asked);
// The same with the environment's ZORV_RENDERER.
WindowDrawing chooseWindowDrawing();
// Makes Qt Quick draw so; before the first window is made.
void useWindowDrawing(WindowDrawing drawing);
// Whether the windows draw in software, as Qt Quick was told to.
bool windowsPainted();
// Whether the renderer is a software rasteriser, where the software road would pay.
bool onSoftwareRasteriser(const QString& renderer);
// Options for the Gpu of windows that draw as Qt Quick was told to: painted in software.
engine::GpuOptions paintedGpuOptions();

} // namespace zorv::ui
