// How fast the controllers' block-coded video decodes on one core: 1920x1080 frames made by the
// test encoder, whole screens (4:2:0 and 4:4:4) and small changes, against FFmpeg's MJPEG
// decoder on the same picture coded as a JPEG of a like quality (FFmpeg stops at YUV; ours
// goes on to RGB).
#include "core/bmc/aspeed/decoder.h"

#include "aspeed/aspeed_encoder.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>

using zorv::bmc::aspeed::Decoder;
using zorv::bmc::aspeed::FrameHead;
using zorv::test::AspeedEncoder;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

// A desktop-like screen: a soft background, flat windows with borders and rows of fine detail.
AspeedEncoder::Rgb desktop()
{
    AspeedEncoder::Rgb picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixels.data() + (std::size_t(y) * width + x) * 3;
            const bool window = (x > 200 && x < 1300 && y > 120 && y < 900) || (x > 1000 && x < 1800 && y > 500 && y < 1000);
            const bool text = window && (y / 14) % 2 == 0 && ((x * 7 + y * 3) % 11 < 4);
            p[0] = std::uint8_t(window ? (text ? 30 : 235) : 40 + x / 16);
            p[1] = std::uint8_t(window ? (text ? 30 : 235) : 70 + y / 12);
            p[2] = std::uint8_t(window ? (text ? 40 : 240) : 140);
        }
    }
    return picture;
}

const AspeedEncoder::Rgb& screen()
{
    static const AspeedEncoder::Rgb picture = desktop();
    return picture;
}

FrameHead headOf(bool subsampled)
{
    return AspeedEncoder::headOf(width, height, subsampled, 4, 7);
}

void decodeFrames(benchmark::State& state, const FrameHead& head, const std::vector<std::uint8_t>& data,
    const std::vector<std::uint8_t>* first = nullptr)
{
    Decoder decoder;
    if (first)
        (void)decoder.decode(head, first->data(), first->size());
    for (auto _ : state) {
        auto drawn = decoder.decode(head, data.data(), data.size());
        benchmark::DoNotOptimize(drawn);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frame_bytes"] = double(data.size());
}

void wholeScreen420(benchmark::State& state)
{
    AspeedEncoder encoder(headOf(true));
    decodeFrames(state, headOf(true), encoder.whole(screen()));
}

void wholeScreen444(benchmark::State& state)
{
    AspeedEncoder encoder(headOf(false));
    decodeFrames(state, headOf(false), encoder.whole(screen()));
}

// A pointer's and a clock's worth of change: 24 positioned JPEG blocks and 40 VQ blocks.
void smallChange444(benchmark::State& state)
{
    const FrameHead head = headOf(false);
    AspeedEncoder encoder(head);
    const auto first = encoder.whole(screen());
    encoder.begin();
    for (int i = 0; i < 24; ++i)
        encoder.jpeg(screen(), 100 + i % 6, 60 + i / 6, 0, i % 6 == 0);
    const std::uint8_t halves[64] = {0, 1, 0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 40; ++i)
        encoder.vq({0xEB8080, 0x108080}, halves, 200 + i % 20, 120 + i / 20, i % 20 == 0);
    decodeFrames(state, head, encoder.end(), &first);
}

// The same screen as one JPEG from FFmpeg's encoder, decoded by its MJPEG decoder.
void ffmpegMjpeg(benchmark::State& state)
{
    const AVCodec* encoderCodec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* encoding = avcodec_alloc_context3(encoderCodec);
    encoding->width = width;
    encoding->height = height;
    encoding->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoding->time_base = AVRational{1, 25};
    encoding->flags |= AV_CODEC_FLAG_QSCALE;
    encoding->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(encoding, encoderCodec, nullptr) != 0) {
        state.SkipWithError("no MJPEG encoder");
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    const auto& rgb = screen().pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = rgb.data() + (std::size_t(y) * width + x) * 3;
            frame->data[0][y * frame->linesize[0] + x] = std::uint8_t(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
            if (x % 2 == 0 && y % 2 == 0) {
                frame->data[1][(y / 2) * frame->linesize[1] + x / 2] =
                    std::uint8_t(std::clamp(128 - 0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2], 0.0, 255.0));
                frame->data[2][(y / 2) * frame->linesize[2] + x / 2] =
                    std::uint8_t(std::clamp(128 + 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2], 0.0, 255.0));
            }
        }
    }
    frame->quality = encoding->global_quality;
    AVPacket* packet = av_packet_alloc();
    avcodec_send_frame(encoding, frame);
    avcodec_receive_packet(encoding, packet);

    const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* decoding = avcodec_alloc_context3(decoderCodec);
    decoding->thread_count = 1;
    avcodec_open2(decoding, decoderCodec, nullptr);
    AVFrame* out = av_frame_alloc();
    for (auto _ : state) {
        avcodec_send_packet(decoding, packet);
        avcodec_receive_frame(decoding, out);
        benchmark::DoNotOptimize(out->data[0]);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frame_bytes"] = double(packet->size);
    av_frame_free(&out);
    avcodec_free_context(&decoding);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoding);
}

} // namespace

BENCHMARK(wholeScreen420)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeScreen444)->Unit(benchmark::kMillisecond);
BENCHMARK(smallChange444)->Unit(benchmark::kMicrosecond);
BENCHMARK(ffmpegMjpeg)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
