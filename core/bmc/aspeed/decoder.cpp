#include "core/bmc/aspeed/decoder.h"

#include "core/bmc/aspeed/bit_reader.h"
#include "core/bmc/aspeed/colour.h"
#include "core/bmc/aspeed/huffman_lookup.h"
#include "core/bmc/aspeed/inverse_dct.h"
#include "core/bmc/aspeed/jpeg_tables.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zorv::bmc::aspeed {

namespace {

constexpr std::size_t longestFrame = 8388609;
constexpr int endCode = 9;

const double aan[8] = {1.0, 1.387039845, 1.306562965, 1.175875602, 1.0, 0.785694958, 0.5411961, 0.275899379};

base::Error garbled(std::string text)
{
    return base::Error(std::string("garbled"), std::move(text));
}

int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

bool validHead(const FrameHead& head)
{
    return head.width >= 1 && head.width <= 2048 && head.height >= 1 && head.height <= 2048 &&
           head.strength >= 0 && head.strength <= 7 && head.advanceStrength >= 0 && head.advanceStrength <= 7;
}

// T.81's EXTEND: the value of `size` bits as a signed difference.
inline int extend(std::uint32_t bits, int size)
{
    return bits >= (1u << (size - 1)) ? int(bits) : int(bits) + 1 - (1 << size);
}

// Reads one Huffman-coded 8x8 block into 64 samples; false for a code that stands for nothing.
bool readBlock(BitReader& bits, const HuffmanLookup& dc, const HuffmanLookup& ac, int& predictor,
    const std::int32_t* quantizer, std::uint8_t* out)
{
    std::uint16_t entry = dc.entries[bits.peek16()];
    if (entry == 0)
        return false;
    bits.take(entry >> 8);
    const int dcSize = entry & 0xFF;
    if (dcSize > 0)
        predictor += extend(bits.take(dcSize), dcSize);

    std::int32_t coefficients[64] = {};
    bool anyAc = false;
    for (int k = 1; k <= 63;) {
        entry = ac.entries[bits.peek16()];
        if (entry == 0)
            return false;
        bits.take(entry >> 8);
        const int run = (entry >> 4) & 0x0F;
        const int size = entry & 0x0F;
        if (size > 0) {
            k += run;
            coefficients[zigZag[k]] = extend(bits.take(size), size);
            anyAc = true;
            k += 1;
        } else if (run == 15) {
            k += 16;
        } else {
            break;
        }
    }
    if (!anyAc) {
        std::memset(out, rangeLimit((std::int64_t(predictor) * quantizer[0]) >> 3), 64);
        return true;
    }
    coefficients[0] = predictor;
    inverseDct(coefficients, quantizer, out);
    return true;
}

} // namespace

Decoder::Decoder()
{
    (void)typicalLookups();
}

Decoder::~Decoder() = default;

bool Decoder::changesSetUp(const FrameHead& head) const
{
    return isSetUp && validHead(head) &&
           (head.width != setHead.width || head.height != setHead.height || head.subsampled != setHead.subsampled);
}

base::Result<void> Decoder::setUp(const FrameHead& head)
{
    if (head.width < 1 || head.width > 2048 || head.height < 1 || head.height > 2048)
        return garbled("a screen of " + std::to_string(head.width) + " by " + std::to_string(head.height));
    if (head.strength < 0 || head.strength > 7 || head.advanceStrength < 0 || head.advanceStrength > 7)
        return garbled("a quantization strength there is none of");

    if (!isSetUp || head.width != setHead.width || head.height != setHead.height ||
        head.subsampled != setHead.subsampled) {
        shown.width = head.width;
        shown.height = head.height;
        shown.pixels.assign(std::size_t(head.width) * std::size_t(head.height) * 3, 0);
        cacheRow = ceilDiv(head.width, 8);
        if (head.subsampled) {
            blockCache = {};
        } else {
            blockCache.assign(std::size_t(cacheRow) * std::size_t(ceilDiv(head.height, 8)) * 192, 0);
            for (std::size_t at = 0; at < blockCache.size(); at += 192)
                std::memset(blockCache.data() + at + 64, 0x80, 128);
        }
        const int bandCount = ceilDiv(head.height, 8);
        bands.assign(std::size_t(bandCount), Band{head.width, 0});
        rects.assign(std::size_t(bandCount), Rect{});
        rectCount = 0;
    }
    const int b = head.subsampled ? 16 : 8;
    blocksPerRow = std::max(1, ceilDiv(std::max(head.gridWidth, 1), b));
    blockRows = std::max(1, ceilDiv(std::max(head.gridHeight, 1), b));

    const bool newTables = !isSetUp || head.strength != setHead.strength ||
                           head.advanceStrength != setHead.advanceStrength || head.chromaAsLuma != setHead.chromaAsLuma;
    setHead = head;
    isSetUp = true;
    if (newTables)
        makeQuantizers();
    return {};
}

void Decoder::makeQuantizers()
{
    const int strengths[2] = {setHead.strength, setHead.advanceStrength};
    for (int pair = 0; pair < 2; ++pair) {
        const int s = strengths[pair];
        for (int i = 0; i < 64; ++i) {
            const double luma = quantizerStep(baseLuminance, luminanceScale[s], i);
            const double chroma = setHead.chromaAsLuma ? luma : quantizerStep(baseChrominance, chrominanceScale[s], i);
            quantizers[pair * 2][i] = std::int32_t((luma * aan[i / 8]) * aan[i % 8]);
            quantizers[pair * 2 + 1][i] = std::int32_t((chroma * aan[i / 8]) * aan[i % 8]);
        }
    }
}

base::Result<int> Decoder::decode(const FrameHead& head, const std::uint8_t* data, std::size_t size)
{
    rectCount = 0;
    if (size >= longestFrame)
        return garbled("a frame longer than a screen can be");
    if (auto set = setUp(head); !set.ok())
        return set.takeError();
    if (size > std::size_t(head.width) * std::size_t(head.height) * 6 + 4096)
        return garbled("a frame longer than its screen could take");

    for (Band& band : bands)
        band = Band{shown.width, 0};
    int predictors[3] = {0, 0, 0};
    int x = 0;
    int y = 0;
    std::int64_t codes = 0;
    const int b = head.subsampled ? 16 : 8;
    const std::int64_t most = 2 * (std::int64_t(ceilDiv(head.width, b)) * ceilDiv(head.height, b) + 32);
    int drawn = 0;
    const HuffmanLookups& huffman = typicalLookups();
    BitReader bits(data, size);
    const std::int64_t end = 32 * (bits.wholeWords() - 2);

    std::optional<base::Error> failure;
    while (bits.consumed() < end) {
        const int code = int(bits.peek4());
        if (code == endCode)
            break;
        ++codes;
        if (codes > most) {
            failure = garbled("a frame of more blocks than its screen has twice over");
            break;
        }
        if (codes % 64 == 0 && givingUp.load(std::memory_order_relaxed)) {
            failure = base::Error("given_up", "a frame nobody waits for any more");
            break;
        }
        const int kind = code & 7;
        if (kind == 1 || kind == 3) {
            bits.take(3);
        } else {
            bits.take(4);
            if (code >= 8) {
                x = int(bits.take(8));
                y = int(bits.take(8));
            }
            if (kind == 0 || kind == 2 || kind == 4) {
                const std::int32_t* luma = quantizers[kind == 0 ? 0 : 2];
                const std::int32_t* chroma = quantizers[kind == 0 ? 1 : 3];
                if (!head.subsampled || kind == 2) {
                    std::uint8_t ys[64], cb[64], cr[64];
                    if (!readBlock(bits, huffman.dcLuminance, huffman.acLuminance, predictors[0], luma, ys) ||
                        !readBlock(bits, huffman.dcChrominance, huffman.acChrominance, predictors[1], chroma, cb) ||
                        !readBlock(bits, huffman.dcChrominance, huffman.acChrominance, predictors[2], chroma, cr)) {
                        failure = garbled("a code that stands for nothing");
                        break;
                    }
                    if (!head.subsampled) {
                        if (kind == 2) {
                            std::uint8_t kept[192];
                            if (x * 8 < shown.width && y * 8 < shown.height) {
                                std::memcpy(kept, blockCache.data() + (std::size_t(y) * cacheRow + x) * 192, 192);
                            } else {
                                std::memset(kept, 0, 64);
                                std::memset(kept + 64, 0x80, 128);
                            }
                            std::uint8_t* planes[3] = {ys, cb, cr};
                            for (int p = 0; p < 3; ++p)
                                for (int i = 0; i < 64; ++i)
                                    planes[p][i] = std::uint8_t(std::clamp(kept[p * 64 + i] + planes[p][i] - 128, 0, 255));
                        }
                        drawn += putBlock(x, y, ys, cb, cr, kind != 2) ? 1 : 0;
                    }
                } else {
                    std::uint8_t ys[4][64], cb[64], cr[64];
                    bool read = true;
                    for (int i = 0; i < 4 && read; ++i)
                        read = readBlock(bits, huffman.dcLuminance, huffman.acLuminance, predictors[0], luma, ys[i]);
                    read = read && readBlock(bits, huffman.dcChrominance, huffman.acChrominance, predictors[1], chroma, cb) &&
                           readBlock(bits, huffman.dcChrominance, huffman.acChrominance, predictors[2], chroma, cr);
                    if (!read) {
                        failure = garbled("a code that stands for nothing");
                        break;
                    }
                    drawn += putMacroblock(x, y, ys, cb, cr) ? 1 : 0;
                }
            } else {
                const int count = kind == 5 ? 1 : kind == 6 ? 2 : 4;
                for (int i = 0; i < count; ++i) {
                    const bool fresh = bits.take(1) != 0;
                    const int slot = int(bits.take(2));
                    if (fresh)
                        colours[slot] = bits.take(24);
                    palette[i] = slot;
                }
                std::uint8_t ys[64], cb[64], cr[64];
                const int indexBits = count == 1 ? 0 : count == 2 ? 1 : 2;
                for (int i = 0; i < 64; ++i) {
                    const std::uint32_t colour = colours[palette[indexBits == 0 ? 0 : bits.take(indexBits)]];
                    ys[i] = std::uint8_t(colour >> 16);
                    cb[i] = std::uint8_t(colour >> 8);
                    cr[i] = std::uint8_t(colour);
                }
                if (!head.subsampled)
                    drawn += putBlock(x, y, ys, cb, cr, true) ? 1 : 0;
            }
        }
        if (++x >= blocksPerRow) {
            x = 0;
            y = y + 1 >= blockRows ? 0 : y + 1;
        }
    }
    makeChangedRects();
    if (failure)
        return std::move(*failure);
    return drawn;
}

void Decoder::widenBands(int top, int rows, int left, int columns)
{
    for (int band = top / 8; band <= (top + rows - 1) / 8; ++band) {
        Band& b = bands[std::size_t(band)];
        b.minX = std::min(b.minX, left);
        b.maxX = std::max(b.maxX, left + columns);
    }
}

bool Decoder::putBlock(int x, int y, const std::uint8_t* ys, const std::uint8_t* cb, const std::uint8_t* cr, bool store)
{
    const int left = x * 8;
    const int top = y * 8;
    const int columns = std::min(8, shown.width - left);
    const int rows = std::min(8, shown.height - top);
    if (columns <= 0 || rows <= 0)
        return false;
    widenBands(top, rows, left, columns);
    const ColourTables& colour = colourTables();
    if (store) {
        std::uint8_t* entry = blockCache.data() + (std::size_t(y) * cacheRow + x) * 192;
        std::memcpy(entry, ys, 64);
        std::memcpy(entry + 64, cb, 64);
        std::memcpy(entry + 128, cr, 64);
    }
    for (int j = 0; j < rows; ++j) {
        std::uint8_t* out = shown.pixels.data() + (std::size_t(top + j) * shown.width + left) * 3;
        for (int i = 0; i < columns; ++i, out += 3)
            toRgb(colour, ys[8 * j + i], cb[8 * j + i], cr[8 * j + i], out);
    }
    return true;
}

bool Decoder::putMacroblock(int x, int y, const std::uint8_t (*ys)[64], const std::uint8_t* cb, const std::uint8_t* cr)
{
    const int left = x * 16;
    const int top = y * 16;
    const int columns = std::min(16, shown.width - left);
    const int rows = std::min(16, shown.height - top);
    if (columns <= 0 || rows <= 0)
        return false;
    widenBands(top, rows, left, columns);
    const ColourTables& colour = colourTables();
    for (int j = 0; j < rows; ++j) {
        std::uint8_t* out = shown.pixels.data() + (std::size_t(top + j) * shown.width + left) * 3;
        for (int i = 0; i < columns; ++i, out += 3) {
            const std::uint8_t luma = ys[i / 8 + 2 * (j / 8)][(j & 7) * 8 + (i & 7)];
            const int c = (j / 2) * 8 + i / 2;
            toRgb(colour, luma, cb[c], cr[c], out);
        }
    }
    return true;
}

void Decoder::makeChangedRects()
{
    rectCount = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const Band& band = bands[i];
        if (band.minX >= band.maxX)
            continue;
        const int top = int(i) * 8;
        const Rect rect{band.minX, top, band.maxX - band.minX, std::min(8, shown.height - top)};
        if (rectCount > 0) {
            Rect& last = rects[rectCount - 1];
            if (last.x == rect.x && last.width == rect.width && last.y + last.height == top) {
                last.height += rect.height;
                continue;
            }
        }
        rects[rectCount++] = rect;
    }
}

} // namespace zorv::bmc::aspeed
