// The RFB client's zlib inflater against zlib's own inflate (what TigerVNC's viewer uses) on
// the same streams, in MB/s of output, each side reading a whole stream a rectangle at a time
// as the client does (one call per rectangle, a sync flush after each):
//  - desktop: 64 x 64 rectangles of a desktop-like screen (flat parts, gradients, noise), level 6;
//  - tight: a noisy 1280 x 720 animation (4 x 4 pixel blocks of noise over gradients, moving
//    every frame) as lossless Tight sends it: rectangles of 1280 x 51 three-byte pixels,
//    zlib level 2 (the server's default for them);
//  - zrle: the same frames as ZRLE's 64 x 64 tiles of runs (each run a pixel and its length),
//    one rectangle a frame, level 6.
// Arguments: the kind (0 desktop, 1 tight, 2 zrle) and the side (0 own, 1 zlib).
#include "base/error.h"
#include "core/rfb/inflater.h"
#include "support/desktop_pixels.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Streams {
    std::vector<Bytes> pieces; // each a rectangle's compressed bytes, one stream
    std::size_t plainBytes = 0;
    std::size_t largest = 0;
};

Streams compressed(const std::vector<Bytes>& rectangles, int level)
{
    Streams s;
    z_stream z{};
    deflateInit(&z, level);
    for (const Bytes& plain : rectangles) {
        Bytes in = plain;
        Bytes out(deflateBound(&z, uLong(in.size())) + 64);
        z.next_in = in.data();
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_SYNC_FLUSH);
        out.resize(out.size() - z.avail_out);
        s.pieces.push_back(std::move(out));
        s.plainBytes += plain.size();
        s.largest = std::max(s.largest, plain.size());
    }
    deflateEnd(&z);
    return s;
}

using zorv::bench::desktopPixel;

// A frame of the noisy animation the console benchmarks show.
void noisyPixel(int frame, int x, int y, std::uint8_t* rgb)
{
    const int u = x + frame * 6, v = y + frame * 3;
    std::uint32_t h = std::uint32_t(u / 4) * 73856093u ^ std::uint32_t(v / 4) * 19349663u;
    h = (h ^ (h >> 13)) * 1274126177u;
    rgb[0] = std::uint8_t((u * 255 / 1600 + (h & 31)) & 255);
    rgb[1] = std::uint8_t((v * 255 / 900 + ((h >> 8) & 31)) & 255);
    rgb[2] = std::uint8_t(((u + v) / 8 + ((h >> 16) & 31)) & 255);
}

constexpr int frames = 4, width = 1280, height = 720;

const Streams& streamsOf(int kind)
{
    static const Streams desktop = [] {
        std::vector<Bytes> rectangles;
        for (int rect = 0; rect < 200; ++rect) {
            Bytes plain;
            const int x0 = (rect * 97) % 1200, y0 = (rect * 53) % 700;
            std::uint8_t rgb[3];
            for (int y = y0; y < y0 + 64; ++y)
                for (int x = x0; x < x0 + 64; ++x) {
                    desktopPixel(x, y, rgb);
                    plain.insert(plain.end(), rgb, rgb + 3);
                }
            rectangles.push_back(std::move(plain));
        }
        return compressed(rectangles, 6);
    }();
    static const Streams tight = [] {
        std::vector<Bytes> rectangles;
        std::uint8_t rgb[3];
        for (int frame = 0; frame < frames; ++frame)
            for (int y0 = 0; y0 < height; y0 += 51) {
                Bytes plain;
                for (int y = y0; y < std::min(height, y0 + 51); ++y)
                    for (int x = 0; x < width; ++x) {
                        noisyPixel(frame, x, y, rgb);
                        plain.insert(plain.end(), rgb, rgb + 3);
                    }
                rectangles.push_back(std::move(plain));
            }
        return compressed(rectangles, 2);
    }();
    static const Streams zrle = [] {
        std::vector<Bytes> rectangles;
        std::uint8_t rgb[3], last[3];
        for (int frame = 0; frame < frames; ++frame) {
            Bytes plain;
            for (int ty = 0; ty < height; ty += 64)
                for (int tx = 0; tx < width; tx += 64) {
                    plain.push_back(128); // plain runs
                    for (int y = ty; y < std::min(height, ty + 64); ++y) {
                        int run = 0;
                        for (int x = tx; x < tx + 64; ++x) {
                            noisyPixel(frame, x, y, rgb);
                            if (run && std::equal(rgb, rgb + 3, last)) {
                                ++run;
                                continue;
                            }
                            if (run) {
                                plain.insert(plain.end(), last, last + 3);
                                plain.push_back(std::uint8_t(run - 1));
                            }
                            std::copy(rgb, rgb + 3, last);
                            run = 1;
                        }
                        plain.insert(plain.end(), last, last + 3);
                        plain.push_back(std::uint8_t(run - 1));
                    }
                }
            rectangles.push_back(std::move(plain));
        }
        return compressed(rectangles, 6);
    }();
    return kind == 0 ? desktop : kind == 1 ? tight : zrle;
}

void inflaters(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const bool zlibSide = state.range(1) == 1;
    const Streams& s = streamsOf(kind);
    state.SetLabel(std::string(kind == 0 ? "desktop " : kind == 1 ? "tight " : "zrle ") + (zlibSide ? "zlib" : "own"));
    const zorv::rfb::InflateBounds bounds{1'000'000'000, 1'000'000, {}};
    Bytes out(s.largest);
    for (auto _ : state) {
        if (zlibSide) {
            z_stream z{};
            inflateInit(&z);
            for (const Bytes& piece : s.pieces) {
                z.next_in = const_cast<std::uint8_t*>(piece.data());
                z.avail_in = uInt(piece.size());
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                if (inflate(&z, Z_SYNC_FLUSH) < 0)
                    state.SkipWithError("inflate failed");
                benchmark::DoNotOptimize(out.data());
            }
            inflateEnd(&z);
        } else {
            zorv::rfb::Inflater inflater;
            for (const Bytes& piece : s.pieces) {
                if (inflater.inflate(piece.data(), piece.size(), s.largest, bounds))
                    state.SkipWithError("inflate failed");
                benchmark::DoNotOptimize(inflater.made().data());
            }
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.plainBytes));
    state.counters["compressed_share"] = [&] {
        std::size_t packed = 0;
        for (const Bytes& piece : s.pieces)
            packed += piece.size();
        return double(packed) / double(s.plainBytes);
    }();
}

} // namespace

BENCHMARK(inflaters)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"kind", "zlib"})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
