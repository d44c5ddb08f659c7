#pragma once

#include <memory>

struct AVCodecContext;

namespace zorv::engine {

namespace gl {
class PictureBuffers;
}

// Makes an opened decoder write its pictures into the stream's buffers of the device while
// one of the right size is free, and into FFmpeg's own pool of memory otherwise. The
// buffers must outlive the decoder.
void writeIntoBuffers(AVCodecContext& codec, gl::PictureBuffers& buffers);

} // namespace zorv::engine
