#include "core/rfb/jpeg_pixels.h"

#include "base/result.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zorv::rfb {

JpegSize baselineJpegSize(std::span<const std::uint8_t> b)
{
    const std::size_t n = b.size();
    if (n < 4 || b[0] != 0xff || b[1] != 0xd8)
        return {};
    std::size_t at = 2;
    int markers = 0;
    bool frame = false;
    int components = 0, scans = 0;
    JpegSize size;
    for (;;) {
        if (at >= n || b[at] != 0xff)
            return {};
        while (at < n && b[at] == 0xff)
            ++at;
        if (at >= n)
            return {};
        const std::uint8_t marker = b[at++];
        if (marker == 0 || ++markers > 64)
            return {};
        if (marker == 0xd9) {
            if (!frame || scans < 1)
                return {};
            for (std::size_t i = at; i < n; ++i)
                if (b[i] != 0x00 && b[i] != 0xff)
                    return {};
            return size;
        }
        if (at + 2 > n)
            return {};
        const std::size_t length = (std::size_t(b[at]) << 8) | b[at + 1];
        if (length < 2 || at + length > n)
            return {};
        const std::uint8_t* seg = b.data() + at + 2;
        const std::size_t segLength = length - 2;
        if (marker == 0xc0 || marker == 0xc1) {
            if (frame || length <= 7)
                return {};
            components = seg[5];
            if (components < 1 || components > 4 || length != std::size_t(8 + 3 * components))
                return {};
            size.height = (seg[1] << 8) | seg[2];
            size.width = (seg[3] << 8) | seg[4];
            frame = true;
        } else if (marker == 0xc4) {
            std::size_t i = 0;
            while (i < segLength) {
                const std::uint8_t classId = seg[i];
                if (classId >= 32 || (classId & 15) > 3 || segLength - i < 17)
                    return {};
                std::size_t sum = 0;
                for (int k = 1; k <= 16; ++k)
                    sum += seg[i + std::size_t(k)];
                if (segLength - i < 17 + sum)
                    return {};
                i += 17 + sum;
            }
        } else if (marker == 0xdb) {
            std::size_t i = 0;
            while (i < segLength) {
                const std::uint8_t id = seg[i];
                if (id >= 32 || (id & 15) > 3)
                    return {};
                const std::size_t table = (id >> 4) ? 129 : 65;
                if (segLength - i < table)
                    return {};
                i += table;
            }
        } else if (marker == 0xdd) {
            if (length != 4)
                return {};
        } else if (marker == 0xda) {
            if (!frame || ++scans > components || segLength < 1)
                return {};
            const int count = seg[0];
            if (count < 1 || count > components || length != std::size_t(6 + 2 * count))
                return {};
            at += length;
            // The entropy-coded data runs to the next marker that is not a stuffed zero or a restart.
            for (;;) {
                if (at + 1 >= n)
                    return {};
                if (b[at] == 0xff && b[at + 1] != 0x00 && !(b[at + 1] >= 0xd0 && b[at + 1] <= 0xd7))
                    break;
                ++at;
            }
            continue;
        } else if ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe) {
            // skipped
        } else {
            return {};
        }
        at += length;
    }
}

} // namespace zorv::rfb

namespace zorv::core {

namespace {

base::Error garbled(const char* message)
{
    return base::Error("garbled", message);
}

base::Error noMemory()
{
    return base::Error("no_memory", "There was no memory to decode a JPEG with");
}

// JPEG's YCbCr to RGB in 16.16 fixed point, as tables: R = Y + red[Cr], G = Y + green[Cb, Cr],
// B = Y + blue[Cb], each saturated to 0..255 through saturate (offset by 384).
struct ColourTables {
    std::int16_t red[256];
    std::int16_t blue[256];
    std::int16_t green[65536];
    std::uint8_t saturate[1024];
};

const ColourTables& colourTables()
{
    static const ColourTables tables = [] {
        ColourTables t{};
        // Floor division, as the 16.16 sum's shift does for the whole value.
        const auto offset = [](std::int32_t scaled) { return std::int16_t((scaled + 32768) >> 16); };
        for (int c = 0; c < 256; ++c) {
            t.red[c] = offset(91881 * (c - 128));
            t.blue[c] = offset(116130 * (c - 128));
        }
        for (int cb = 0; cb < 256; ++cb)
            for (int cr = 0; cr < 256; ++cr)
                t.green[cb * 256 + cr] = offset(-22554 * (cb - 128) - 46802 * (cr - 128));
        for (int i = 0; i < 1024; ++i)
            t.saturate[i] = std::uint8_t(std::clamp(i - 384, 0, 255));
        return t;
    }();
    return tables;
}

} // namespace

struct JpegPixels::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<std::uint8_t> buffer;

    ~State()
    {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

JpegPixels::JpegPixels() : state(std::make_unique<State>())
{
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
}

JpegPixels::~JpegPixels() = default;

base::Result<std::vector<std::uint8_t>> JpegPixels::decode(std::span<const std::uint8_t> bytes, int width, int height)
{
    const rfb::JpegSize size = rfb::baselineJpegSize(bytes);
    if (width < 1 || height < 1 || size.width != width || size.height != height)
        return garbled("a JPEG that is not a baseline frame of its rectangle's size");
    State& s = *state;
    if (!s.packet || !s.frame)
        return noMemory();
    const std::int64_t pixels = std::int64_t(width) * height;
    // One decoder for every rectangle: opening one builds its tables, which costs more than
    // decoding a small rectangle; the decoder follows each picture's size itself.
    if (!s.context) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec)
            return garbled("this program has no JPEG decoder");
        s.context = avcodec_alloc_context3(codec);
        if (!s.context)
            return noMemory();
        s.context->thread_count = 1;
        if (avcodec_open2(s.context, codec, nullptr) < 0) {
            avcodec_free_context(&s.context);
            return garbled("the JPEG decoder could not be opened");
        }
    }
    // The ceiling follows each picture's own shape and leaves room for the decoder's own
    // alignment of its buffers, which widens an 18-pixel-wide picture to 64.
    s.context->max_pixels = std::int64_t((width + 63) / 64 * 64 + 64) * ((height + 31) / 32 * 32 + 32);
    s.buffer.assign(bytes.begin(), bytes.end());
    s.buffer.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(s.packet);
    s.packet->data = s.buffer.data();
    s.packet->size = int(bytes.size());
    av_frame_unref(s.frame);
    const auto started = std::chrono::steady_clock::now();
    if (avcodec_send_packet(s.context, s.packet) < 0 || avcodec_receive_frame(s.context, s.frame) < 0) {
        avcodec_flush_buffers(s.context);
        s.packet->data = nullptr;
        s.packet->size = 0;
        return garbled("a JPEG that cannot be read");
    }
    s.packet->data = nullptr;
    s.packet->size = 0;
    if (std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() > 2000) {
        av_frame_unref(s.frame);
        return base::Error("too_slow", "a JPEG that took far too long to decode");
    }
    const AVFrame* f = s.frame;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    const bool drawable = f->width == width && f->height == height && d
        && !(d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_RGB))
        && d->comp[0].depth == 8
        && (d->nb_components == 1
            || (d->nb_components == 3 && d->comp[0].plane == 0 && d->comp[1].plane == 1 && d->comp[2].plane == 2));
    if (!drawable) {
        av_frame_unref(s.frame);
        return garbled("a JPEG of a kind this program does not draw");
    }
    std::vector<std::uint8_t> rgb(std::size_t(pixels) * 3);
    std::uint8_t* out = rgb.data();
    if (d->nb_components == 1) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
            for (int x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = row[x];
        }
    } else {
        const int cw = d->log2_chroma_w, ch = d->log2_chroma_h;
        const ColourTables& t = colourTables();
        const std::uint8_t* sat = t.saturate + 384;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* yRow = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
            const std::uint8_t* cbRow = f->data[1] + std::ptrdiff_t(y >> ch) * f->linesize[1];
            const std::uint8_t* crRow = f->data[2] + std::ptrdiff_t(y >> ch) * f->linesize[2];
            for (int x = 0; x < width; ++x, out += 3) {
                const int yy = yRow[x];
                const int cb = cbRow[x >> cw];
                const int cr = crRow[x >> cw];
                out[0] = sat[yy + t.red[cr]];
                out[1] = sat[yy + t.green[cb * 256 + cr]];
                out[2] = sat[yy + t.blue[cb]];
            }
        }
    }
    av_frame_unref(s.frame);
    return rgb;
}

} // namespace zorv::core
