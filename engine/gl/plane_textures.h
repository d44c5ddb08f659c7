#pragma once

#include "base/result.h"
#include "engine/frame_view.h"
#include "engine/packed_picture.h"

#include <vector>

namespace zorv::engine {
class GpuCore;
}

namespace zorv::engine::gl {

class PictureBuffers;

// The plane textures of one stream: one 8-bit texture per plane of a decoded picture (and a
// 1×1 neutral chroma texture for grey pictures), or one RGB texture for a kept screen picture,
// made again when the form or size changes.
// Render thread, device lock held.
class PlaneTextures {
public:
    explicit PlaneTextures(GpuCore& gpu);
    // Textures left are handed to the device to delete where its context is current.
    ~PlaneTextures();

    // Uploads the whole frame (planar G, B, R; 8-bit planar YUV; grey); adds the bytes.
    base::Result<FrameView> upload(const AVFrame& frame, std::uint64_t& bytes);
    // A picture of RGBX rows (4 bytes a pixel, the fourth unused, no padding) into one RGB
    // texture: only the rectangles when the texture already holds a picture of this size,
    // else the whole. The bytes added are the picture's own, 3 a pixel.
    base::Result<FrameView> uploadRgb(const std::uint8_t* pixels, int width, int height,
                                      const std::vector<PackedPicture::Rect>& rects, bool whole, std::uint64_t& bytes);
    // Points the buffer textures at a frame's planes where the decoder wrote it into one of
    // the buffers (nothing is copied); false: the frame is in memory of its own.
    bool viewInBuffer(const AVFrame& frame, const PictureBuffers& buffers, FrameView& view);
    bool holds(int format, int width, int height) const;
    // Deletes the textures (a context of the device is current).
    void release();
    // Forgets the textures without deleting them: the device they lived on is gone.
    void forget();

private:
    base::Result<void> make(int format, int planes, const int widths[3], const int heights[3]);
    base::Result<void> makeRgb(int width, int height);
    FrameView viewOf(const AVFrame& frame) const;

    GpuCore& gpu;
    std::uint32_t textures[3] = {};
    std::uint32_t neutral = 0;
    std::uint32_t bufferPlanes[3] = {}; // texture buffers, pointed at each frame's planes
    int planeCount = 0;
    int planeWidth[3] = {};
    int planeHeight[3] = {};
    int format = -1;
};

} // namespace zorv::engine::gl
