#include "engine/gl/plane_textures.h"

#include "engine/gl/gl_device.h"
#include "engine/gl/picture_buffers.h"
#include "engine/gpu_core.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <QOpenGLExtraFunctions>

namespace zorv::engine::gl {
namespace {

// The planes of a software frame: 3 (planar G, B, R or 8-bit planar YUV), 1 (8-bit grey),
// or 0 for a form that is not drawn.
int planesOf(const AVFrame& frame, int widths[3], int heights[3])
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr)
        return 0;
    for (int i = 0; i < 3; ++i) {
        widths[i] = frame.width;
        heights[i] = frame.height;
    }
    if (format == AV_PIX_FMT_GBRP)
        return 3;
    const std::uint64_t excluded = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                   AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA;
    if (d->flags & excluded)
        return 0;
    if (d->nb_components == 1 && d->comp[0].depth == 8 && d->comp[0].step == 1)
        return 1;
    if (d->nb_components != 3)
        return 0;
    for (int c = 0; c < 3; ++c) {
        if (d->comp[c].depth != 8 || d->comp[c].plane != c || d->comp[c].step != 1)
            return 0;
    }
    widths[1] = widths[2] = -((-frame.width) >> d->log2_chroma_w);
    heights[1] = heights[2] = -((-frame.height) >> d->log2_chroma_h);
    return 3;
}

// Writes a plane's rows into a texture box; the unpack state is put back afterwards.
void copyBox(QOpenGLExtraFunctions* f, std::uint32_t texture, const std::uint8_t* data, int lineSize, int x, int y,
             int width, int height)
{
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, lineSize);
    f->glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RED, GL_UNSIGNED_BYTE,
                       data + static_cast<std::ptrdiff_t>(y) * lineSize + x);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// An 8-bit plane texture, or one of four bytes a pixel (red, green, blue, one unused).
std::uint32_t newTexture(QOpenGLExtraFunctions* f, int width, int height, const void* data, bool rgb = false)
{
    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_2D, name);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGBA8 : GL_R8, width, height, 0, rgb ? GL_RGBA : GL_RED,
                    GL_UNSIGNED_BYTE, data);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return name;
}

} // namespace

PlaneTextures::PlaneTextures(GpuCore& gpu) : gpu(gpu) {}

PlaneTextures::~PlaneTextures()
{
    std::vector<std::uint32_t> left;
    for (std::uint32_t t : textures) {
        if (t != 0)
            left.push_back(t);
    }
    if (neutral != 0)
        left.push_back(neutral);
    for (std::uint32_t t : bufferPlanes) {
        if (t != 0)
            left.push_back(t);
    }
    if (!left.empty())
        gpu.bury(std::move(left));
}

bool PlaneTextures::holds(int wanted, int width, int height) const
{
    return format == wanted && planeCount > 0 && planeWidth[0] == width && planeHeight[0] == height;
}

void PlaneTextures::release()
{
    QOpenGLExtraFunctions* f = functions();
    for (std::uint32_t& t : textures) {
        if (t != 0 && f != nullptr)
            f->glDeleteTextures(1, &t);
        t = 0;
    }
    if (neutral != 0 && f != nullptr)
        f->glDeleteTextures(1, &neutral);
    neutral = 0;
    for (std::uint32_t& t : bufferPlanes) {
        if (t != 0 && f != nullptr)
            f->glDeleteTextures(1, &t);
        t = 0;
    }
    planeCount = 0;
    format = -1;
}

void PlaneTextures::forget()
{
    for (std::uint32_t& t : textures)
        t = 0;
    for (std::uint32_t& t : bufferPlanes)
        t = 0;
    neutral = 0;
    planeCount = 0;
    format = -1;
}

base::Result<void> PlaneTextures::make(int newFormat, int planes, const int widths[3], const int heights[3])
{
    release();
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return base::Error("device_lost", "There is no graphics device to draw with.");
    takeError();
    for (int i = 0; i < planes; ++i) {
        if (gpu.takeTextureFailure()) {
            release();
            return GpuCore::deviceError("Making a plane texture", 0x0505); // GL_OUT_OF_MEMORY
        }
        textures[i] = newTexture(f, widths[i], heights[i], nullptr);
        planeWidth[i] = widths[i];
        planeHeight[i] = heights[i];
    }
    if (planes == 1) {
        const std::uint8_t grey = 128;
        neutral = newTexture(f, 1, 1, &grey);
    }
    if (const unsigned error = takeError(); error != 0) {
        release();
        if (isLostError(error))
            gpu.markLost();
        return GpuCore::deviceError("Making a plane texture", error);
    }
    planeCount = planes;
    format = newFormat;
    return {};
}

FrameView PlaneTextures::viewOf(const AVFrame& frame) const
{
    FrameView view;
    view.kind = 3;
    view.planes[0] = textures[0];
    view.planes[1] = planeCount == 1 ? neutral : textures[1];
    view.planes[2] = planeCount == 1 ? neutral : textures[2];
    view.width = frame.width;
    view.height = frame.height;
    view.rows = colourRowsOf(frame);
    return view;
}

bool PlaneTextures::viewInBuffer(const AVFrame& frame, const PictureBuffers& buffers, FrameView& view)
{
    std::uint32_t buffer = 0;
    std::size_t offsets[3] = {};
    int widths[3], heights[3];
    if (planesOf(frame, widths, heights) != 3 || frame.format == AV_PIX_FMT_GBRP ||
        !buffers.locate(frame, buffer, offsets))
        return false;
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return false;
    takeError();
    if (bufferPlanes[0] == 0)
        f->glGenTextures(3, bufferPlanes);
    for (int i = 0; i < 3; ++i) {
        f->glBindTexture(GL_TEXTURE_BUFFER, bufferPlanes[i]);
        const auto bytes = static_cast<GLsizeiptr>(frame.linesize[i]) * heights[i];
        f->glTexBufferRange(GL_TEXTURE_BUFFER, GL_R8, buffer, static_cast<GLintptr>(offsets[i]), bytes);
    }
    f->glBindTexture(GL_TEXTURE_BUFFER, 0);
    if (const unsigned error = takeError(); error != 0) {
        if (isLostError(error))
            gpu.markLost();
        return false;
    }
    view = FrameView{};
    view.kind = 4;
    for (int i = 0; i < 3; ++i) {
        view.planes[i] = bufferPlanes[i];
        view.strides[i] = frame.linesize[i];
    }
    view.width = frame.width;
    view.height = frame.height;
    view.chromaWidth = widths[1];
    view.chromaHeight = heights[1];
    view.rows = colourRowsOf(frame);
    return true;
}

base::Result<FrameView> PlaneTextures::upload(const AVFrame& frame, std::uint64_t& bytes)
{
    int widths[3], heights[3];
    const int planes = planesOf(frame, widths, heights);
    if (planes == 0)
        return base::Error("decoder", "A picture came in a form this program does not draw.");
    for (int i = 0; i < planes; ++i) {
        if (frame.data[i] == nullptr || frame.linesize[i] < widths[i])
            return base::Error("decoder", "A picture came in a form this program does not draw.");
    }
    if (!holds(frame.format, frame.width, frame.height) || planeCount != planes) {
        if (auto made = make(frame.format, planes, widths, heights); !made.ok())
            return made.takeError();
    }
    QOpenGLExtraFunctions* f = functions();
    for (int i = 0; i < planes; ++i) {
        copyBox(f, textures[i], frame.data[i], frame.linesize[i], 0, 0, widths[i], heights[i]);
        bytes += static_cast<std::uint64_t>(widths[i]) * static_cast<std::uint64_t>(heights[i]);
    }
    if (const unsigned error = takeError(); error != 0) {
        if (isLostError(error))
            gpu.markLost();
        return GpuCore::deviceError("Uploading a picture", error);
    }
    return viewOf(frame);
}

base::Result<void> PlaneTextures::makeRgb(int width, int height)
{
    release();
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return base::Error("device_lost", "There is no graphics device to draw with.");
    takeError();
    if (gpu.takeTextureFailure())
        return GpuCore::deviceError("Making a plane texture", 0x0505); // GL_OUT_OF_MEMORY
    textures[0] = newTexture(f, width, height, nullptr, true);
    if (const unsigned error = takeError(); error != 0) {
        release();
        if (isLostError(error))
            gpu.markLost();
        return GpuCore::deviceError("Making a plane texture", error);
    }
    planeWidth[0] = width;
    planeHeight[0] = height;
    planeCount = 1;
    format = AV_PIX_FMT_RGB24;
    return {};
}

base::Result<FrameView> PlaneTextures::uploadRgb(const std::uint8_t* pixels, int width, int height,
                                                 const std::vector<PackedPicture::Rect>& rects, bool whole,
                                                 std::uint64_t& bytes)
{
    if (!holds(AV_PIX_FMT_RGB24, width, height)) {
        if (auto made = makeRgb(width, height); !made.ok())
            return made.takeError();
        whole = true;
    }
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return base::Error("device_lost", "There is no graphics device to draw with.");
    const PackedPicture::Rect all{0, 0, width, height};
    const PackedPicture::Rect* from = whole ? &all : rects.data();
    const std::size_t count = whole ? 1 : rects.size();
    f->glBindTexture(GL_TEXTURE_2D, textures[0]);
    // Rows in the texture's own form: the driver copies them as they are.
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    for (std::size_t i = 0; i < count; ++i) {
        const PackedPicture::Rect& r = from[i];
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE,
                           pixels + (static_cast<std::ptrdiff_t>(r.y) * width + r.x) * 4);
        bytes += static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height) * 3;
    }
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (const unsigned error = takeError(); error != 0) {
        if (isLostError(error))
            gpu.markLost();
        return GpuCore::deviceError("Uploading a picture", error);
    }
    FrameView view;
    view.kind = 5;
    view.planes[0] = textures[0];
    view.width = width;
    view.height = height;
    return view;
}

} // namespace zorv::engine::gl
