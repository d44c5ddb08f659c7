#pragma once

#include "engine/frame_view.h"

#include <cstdint>

namespace zorv::engine::gl {

// The programs and state that draw tiles: one quad per draw with no vertex buffer, a
// two-plane and a three-plane YUV/RGB program, one for a texture of RGB pixels, one that
// reads three planes from buffers (made where the device has texture buffers), and a fill
// program; the rectangle, crop, colour rows and fill of each draw go in as uniforms. Render
// thread, device lock held, a context of the device current.
class TileDrawer {
public:
    ~TileDrawer();
    // Makes the programs; false when any cannot be made (nothing is drawn then).
    bool make();
    // Deletes them (a context of the device is current).
    void release();
    // Forgets them: the device they lived on is gone.
    void forget();
    bool ready() const { return fill != 0; }

    // Sets the pipeline for a drawing into a target of this size: viewport, no blending,
    // no depth, no culling, scissor off.
    void begin(std::int32_t width, std::int32_t height);
    // Puts back what Qt Quick expects to find bound afterwards.
    void end();
    // Draws one tile at x, y, w, h of a W × H target: black bands where the letterboxed
    // picture leaves room, the picture centred. Answers false when a draw failed.
    bool drawTile(const FrameView& view, float x, float y, float w, float h, float W, float H);
    void clip(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t targetHeight);
    void unclip();

private:
    struct Program {
        std::uint32_t id = 0;
        int place = -1, crop = -1, red = -1, green = -1, blue = -1, fill = -1, strides = -1, sizes = -1;
    };
    bool draw(const Program& program, const float place[4], const float crop[4], const ColourRows& rows);
    std::uint32_t build(const char* vertex, const char* fragment, Program& program);

    Program twoPlanes;
    Program threePlanes;
    Program rgbPlane;
    Program bufferPlanes;
    Program fillProgram;
    std::uint32_t fill = 0;
    std::uint32_t vertexArray = 0;
    bool usedBuffers = false; // texture buffers are bound until `end`
};

} // namespace zorv::engine::gl
