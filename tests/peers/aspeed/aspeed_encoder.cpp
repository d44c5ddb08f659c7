#include "aspeed_encoder.h"

#include "core/bmc/aspeed/jpeg_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorv::test {

using namespace zorv::bmc::aspeed;

namespace {

struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

// Code of every symbol of one typical table.
struct Codes {
    Code of[256];
    explicit Codes(const HuffmanSpec& spec)
    {
        int code = 0;
        int symbol = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < spec.counts[length - 1]; ++i, ++code, ++symbol)
                of[spec.symbols[symbol]] = Code{std::uint32_t(code), length};
            code <<= 1;
        }
    }
};

const Codes& codes(int which)
{
    static const Codes all[4] = {Codes(dcLuminance), Codes(dcChrominance), Codes(acLuminance), Codes(acChrominance)};
    return all[which];
}

int category(int value)
{
    int magnitude = value < 0 ? -value : value;
    int size = 0;
    while (magnitude > 0) {
        ++size;
        magnitude >>= 1;
    }
    return size;
}

std::uint32_t magnitudeBits(int value, int size)
{
    return std::uint32_t(value >= 0 ? value : value - 1) & ((1u << size) - 1);
}

double ycbcr(int plane, int r, int g, int b)
{
    switch (plane) {
    case 0: return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    case 1: return 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    default: return 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    }
}

} // namespace

AspeedEncoder::AspeedEncoder(const FrameHead& head)
    : setUp(head)
{
    const int strengths[2] = {head.strength, head.advanceStrength};
    for (int pair = 0; pair < 2; ++pair) {
        for (int i = 0; i < 64; ++i) {
            const int luma = quantizerStep(baseLuminance, luminanceScale[strengths[pair]], i);
            quantizers[pair * 2][i] = luma;
            quantizers[pair * 2 + 1][i] =
                head.chromaAsLuma ? luma : quantizerStep(baseChrominance, chrominanceScale[strengths[pair]], i);
        }
    }
}

FrameHead AspeedEncoder::headOf(int width, int height, bool subsampled, int strength, int advanceStrength)
{
    FrameHead head;
    head.width = width;
    head.height = height;
    head.gridWidth = width;
    head.gridHeight = height;
    head.subsampled = subsampled;
    head.strength = strength;
    head.advanceStrength = advanceStrength;
    return head;
}

std::uint32_t AspeedEncoder::colourOf(int r, int g, int b)
{
    const auto c = [&](int plane) { return std::uint32_t(std::clamp(int(std::lround(ycbcr(plane, r, g, b))), 0, 255)); };
    return c(0) << 16 | c(1) << 8 | c(2);
}

void AspeedEncoder::begin()
{
    words.clear();
    pending = 0;
    pendingBits = 0;
    predictors[0] = predictors[1] = predictors[2] = 0;
}

void AspeedEncoder::bits(std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        pending = pending << 1 | ((value >> i) & 1);
        if (++pendingBits == 32) {
            words.push_back(std::uint32_t(pending));
            pending = 0;
            pendingBits = 0;
        }
    }
}

void AspeedEncoder::code(int value, bool placed, int bx, int by)
{
    bits(std::uint32_t(value | (placed ? 8 : 0)), 4);
    if (placed) {
        bits(std::uint32_t(bx), 8);
        bits(std::uint32_t(by), 8);
    }
}

void AspeedEncoder::sampleBlock(const Rgb& picture, int left, int top, int step, int plane, double out[64]) const
{
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            double sum = 0;
            for (int dy = 0; dy < step; ++dy) {
                for (int dx = 0; dx < step; ++dx) {
                    const int px = std::min(left + i * step + dx, picture.width - 1);
                    const int py = std::min(top + j * step + dy, picture.height - 1);
                    const std::uint8_t* p = picture.pixels.data() + (std::size_t(py) * picture.width + px) * 3;
                    sum += ycbcr(plane, p[0], p[1], p[2]);
                }
            }
            out[j * 8 + i] = sum / (step * step);
        }
    }
}

// A forward DCT of the level-shifted samples, quantized, Huffman-coded after the DC prediction.
void AspeedEncoder::block(const double samples[64], const int quantizer[64], bool luma, int& predictor)
{
    int quantized[64];
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += (samples[y * 8 + x] - 128) * std::cos((2 * x + 1) * u * M_PI / 16) *
                           std::cos((2 * y + 1) * v * M_PI / 16);
            const double cu = u == 0 ? M_SQRT1_2 : 1.0;
            const double cv = v == 0 ? M_SQRT1_2 : 1.0;
            quantized[v * 8 + u] = int(std::lround(0.25 * cu * cv * sum / quantizer[v * 8 + u]));
        }
    }
    const Codes& dc = codes(luma ? 0 : 1);
    const Codes& ac = codes(luma ? 2 : 3);
    const int difference = quantized[0] - predictor;
    predictor = quantized[0];
    const int dcSize = category(difference);
    bits(dc.of[dcSize].bits, dc.of[dcSize].length);
    if (dcSize > 0)
        bits(magnitudeBits(difference, dcSize), dcSize);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int value = quantized[zigZag[k]];
        if (value == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            bits(ac.of[0xF0].bits, ac.of[0xF0].length);
            run -= 16;
        }
        const int size = std::min(category(value), 10);
        const int clamped = std::clamp(value, -1023, 1023);
        const int symbol = run << 4 | size;
        bits(ac.of[symbol].bits, ac.of[symbol].length);
        bits(magnitudeBits(clamped, size), size);
        run = 0;
    }
    if (run > 0)
        bits(ac.of[0x00].bits, ac.of[0x00].length);
}

void AspeedEncoder::jpeg(const Rgb& picture, int bx, int by, int kind, bool placed)
{
    code(kind, placed, bx, by);
    const int* luma = quantizers[kind == 0 ? 0 : 2];
    const int* chroma = quantizers[kind == 0 ? 1 : 3];
    double samples[64];
    if (!setUp.subsampled) {
        for (int plane = 0; plane < 3; ++plane) {
            sampleBlock(picture, bx * 8, by * 8, 1, plane, samples);
            block(samples, plane == 0 ? luma : chroma, plane == 0, predictors[plane]);
        }
        return;
    }
    for (int i = 0; i < 4; ++i) {
        sampleBlock(picture, bx * 16 + (i % 2) * 8, by * 16 + (i / 2) * 8, 1, 0, samples);
        block(samples, luma, true, predictors[0]);
    }
    for (int plane = 1; plane < 3; ++plane) {
        sampleBlock(picture, bx * 16, by * 16, 2, plane, samples);
        block(samples, chroma, false, predictors[plane]);
    }
}

void AspeedEncoder::refine(const Rgb& before, const Rgb& picture, int bx, int by, bool placed)
{
    code(2, placed, bx, by);
    double now[64];
    double was[64];
    for (int plane = 0; plane < 3; ++plane) {
        sampleBlock(picture, bx * 8, by * 8, 1, plane, now);
        sampleBlock(before, bx * 8, by * 8, 1, plane, was);
        for (int i = 0; i < 64; ++i)
            now[i] = now[i] - was[i] + 128;
        block(now, quantizers[plane == 0 ? 2 : 3], plane == 0, predictors[plane]);
    }
}

void AspeedEncoder::vq(const std::vector<std::uint32_t>& wanted, const std::uint8_t indices[64], int bx, int by,
    bool placed)
{
    const int count = int(wanted.size());
    code(count == 1 ? 5 : count == 2 ? 6 : 7, placed, bx, by);
    for (int i = 0; i < count; ++i) {
        int slot = -1;
        for (int s = 0; s < 4 && slot < 0; ++s)
            if (colours[s] == wanted[std::size_t(i)])
                slot = s;
        if (slot >= 0) {
            bits(0, 1);
            bits(std::uint32_t(slot), 2);
        } else {
            slot = i;
            colours[slot] = wanted[std::size_t(i)];
            bits(1, 1);
            bits(std::uint32_t(slot), 2);
            bits(wanted[std::size_t(i)], 24);
        }
    }
    if (count == 1)
        return;
    for (int i = 0; i < 64; ++i)
        bits(indices[i], count == 2 ? 1 : 2);
}

void AspeedEncoder::skip()
{
    bits(0, 3);
}

std::vector<std::uint8_t> AspeedEncoder::end()
{
    bits(9, 4);
    while (pendingBits != 0)
        bits(0, 1);
    words.push_back(0);
    words.push_back(0);
    std::vector<std::uint8_t> data(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            data[i * 4 + std::size_t(b)] = std::uint8_t(words[i] >> (8 * b));
    words.clear();
    return data;
}

std::vector<std::uint8_t> AspeedEncoder::whole(const Rgb& picture, int kind)
{
    begin();
    const int size = setUp.subsampled ? 16 : 8;
    const int columns = (std::max(setUp.gridWidth, 1) + size - 1) / size;
    const int rows = (std::max(setUp.gridHeight, 1) + size - 1) / size;
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx)
            jpeg(picture, bx, by, kind);
    return end();
}

std::vector<std::vector<std::uint8_t>> AspeedEncoder::pieces(const FrameHead& head,
    const std::vector<std::uint8_t>& data, std::size_t pieceData)
{
    std::vector<std::uint8_t> first(2 + 86, 0);
    first[0] = 0x5A; // the two bytes every piece begins with are not read
    first[1] = 0xA5;
    std::uint8_t* h = first.data() + 2;
    const auto put16 = [](std::uint8_t* at, int v) {
        at[0] = std::uint8_t(v);
        at[1] = std::uint8_t(v >> 8);
    };
    put16(h + 4, head.width);
    put16(h + 6, head.height);
    put16(h + 13, head.gridWidth);
    put16(h + 15, head.gridHeight);
    h[44] = std::uint8_t(head.strength);
    h[45] = head.chromaAsLuma ? 1 : 0;
    h[47] = std::uint8_t(head.advanceStrength);
    h[55] = head.subsampled ? 1 : 0;
    h[69] = std::uint8_t(data.size());
    h[70] = std::uint8_t(data.size() >> 8);
    h[71] = std::uint8_t(data.size() >> 16);

    std::vector<std::vector<std::uint8_t>> out;
    std::size_t at = 0;
    do {
        std::vector<std::uint8_t> piece = out.empty() ? first : std::vector<std::uint8_t>{0x5A, 0xA5};
        const std::size_t take = std::min(pieceData, data.size() - at);
        piece.insert(piece.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + take));
        at += take;
        out.push_back(std::move(piece));
    } while (at < data.size());
    return out;
}

std::vector<std::uint8_t> AspeedEncoder::messages(const FrameHead& head, const std::vector<std::uint8_t>& data,
    std::size_t pieceData)
{
    std::vector<std::uint8_t> out;
    for (const auto& piece : pieces(head, data, pieceData)) {
        const auto length = std::uint32_t(piece.size());
        const std::uint8_t messageHead[8] = {25, 0, std::uint8_t(length), std::uint8_t(length >> 8),
                                             std::uint8_t(length >> 16), std::uint8_t(length >> 24), 0, 0};
        out.insert(out.end(), messageHead, messageHead + 8);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

} // namespace zorv::test
