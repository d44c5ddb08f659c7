// test-links: zlib
#include "base/error.h"
#include "core/rfb/inflater.h"

#include <QTest>

#include <zlib.h>

#include <map>

using zorv::rfb::InflateBounds;
using zorv::rfb::Inflater;

namespace {

using Bytes = std::vector<std::uint8_t>;

InflateBounds generous()
{
    return InflateBounds{1'000'000'000, 1'000'000, {}};
}

// Screen-like content: runs, repeats from far back and some noise, so that deflate uses
// stored, fixed and dynamic blocks and long matches.
Bytes screenBytes(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        if (i > 40000 && (x >> 28) < 4)
            bytes[i] = bytes[i - 40000 + (x >> 20) % 8000];
        else if ((x >> 27) < 20)
            bytes[i] = i ? bytes[i - 1] : 7;
        else
            bytes[i] = std::uint8_t(x >> 16);
    }
    return bytes;
}

// A zlib stream of the pieces, with a sync flush after each as a server ends a rectangle.
Bytes deflated(const std::vector<Bytes>& pieces, int level, int strategy = Z_DEFAULT_STRATEGY, bool finish = true)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    Bytes out;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        Bytes in = pieces[p];
        z.next_in = in.data();
        z.avail_in = uInt(in.size());
        const int flush = finish && p + 1 == pieces.size() ? Z_FINISH : Z_SYNC_FLUSH;
        do {
            std::uint8_t chunk[65536];
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

Bytes zlibInflate(const Bytes& stream)
{
    z_stream z{};
    inflateInit(&z);
    Bytes out;
    z.next_in = const_cast<std::uint8_t*>(stream.data());
    z.avail_in = uInt(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        std::uint8_t chunk[65536];
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out != 0))
            break;
    }
    inflateEnd(&z);
    return out;
}

struct Outcome {
    Bytes output;
    std::optional<zorv::base::Error> error;
};

Outcome inflateInPieces(const Bytes& stream, std::vector<std::size_t> cuts, std::size_t room = 1 << 28)
{
    Inflater inflater;
    Outcome outcome;
    std::size_t from = 0;
    cuts.push_back(stream.size());
    for (std::size_t cut : cuts) {
        if (cut == from)
            continue;
        outcome.error = inflater.inflate(stream.data() + from, cut - from, room, outcome.output, generous());
        from = cut;
        if (outcome.error)
            break;
    }
    return outcome;
}

// A deflate writer for codes of chosen lengths: a zlib stream of one dynamic block whose
// literal/length and distance codes have the lengths asked for, the others filled in so that
// both codes are complete.
struct BitWriter {
    Bytes bytes;
    std::uint64_t held = 0;
    int count = 0;
    void put(std::uint32_t value, int bits)
    {
        held |= std::uint64_t(value) << count;
        count += bits;
        while (count >= 8) {
            bytes.push_back(std::uint8_t(held));
            held >>= 8;
            count -= 8;
        }
    }
    // A Huffman code goes out from its first (highest) bit.
    void putCode(std::uint32_t code, int length)
    {
        for (int b = length - 1; b >= 0; --b)
            put((code >> b) & 1, 1);
    }
    void align()
    {
        if (count)
            put(0, 8 - count);
    }
};

// Lengths for count symbols: the chosen ones as given, every other one shortened from 9 bits
// as far as the code needs to be complete (empty if it cannot be).
std::vector<int> completeLengths(int count, const std::map<int, int>& chosen)
{
    std::vector<int> lengths(std::size_t(count), 9);
    std::int64_t used = 0;
    for (int symbol = 0; symbol < count; ++symbol) {
        if (auto found = chosen.find(symbol); found != chosen.end())
            lengths[std::size_t(symbol)] = found->second;
        used += std::int64_t(1) << (15 - lengths[std::size_t(symbol)]);
    }
    // Each step shortens the free symbol that gains the most code space that is still missing.
    while (used < 32768) {
        int best = -1;
        for (int symbol = 0; symbol < count; ++symbol) {
            const int length = lengths[std::size_t(symbol)];
            if (chosen.count(symbol) || length <= 1 || used + (std::int64_t(1) << (15 - length)) > 32768)
                continue;
            if (best < 0 || length < lengths[std::size_t(best)])
                best = symbol;
        }
        if (best < 0)
            return {};
        used += std::int64_t(1) << (15 - lengths[std::size_t(best)]);
        --lengths[std::size_t(best)];
    }
    return used == 32768 ? lengths : std::vector<int>{};
}

std::vector<std::uint32_t> canonicalCodes(const std::vector<int>& lengths)
{
    int counts[16] = {};
    for (int length : lengths)
        ++counts[length];
    counts[0] = 0;
    std::uint32_t next[16] = {};
    std::uint32_t code = 0;
    for (int length = 1; length <= 15; ++length) {
        code = (code + std::uint32_t(counts[length - 1])) << 1;
        next[length] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol])
            codes[symbol] = next[lengths[symbol]]++;
    return codes;
}

// One item of a block: a literal (distance 0) or a match.
struct Item {
    int literalOrLength;
    int distance = 0;
};

constexpr int lengthBases[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int lengthExtras[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int distanceBases[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distanceExtras[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

int symbolOf(const int* bases, int count, int value)
{
    int symbol = 0;
    while (symbol + 1 < count && bases[symbol + 1] <= value)
        ++symbol;
    return symbol;
}

// A zlib stream of items in one dynamic block with these literal/length (286) and distance
// (30) lengths, and what it inflates to.
std::pair<Bytes, Bytes> dynamicStream(const std::vector<Item>& items, const std::vector<int>& literalLengths,
                                      const std::vector<int>& distanceLengths)
{
    Bytes plain;
    BitWriter out;
    out.put(0x78, 8);
    out.put(0x01, 8);
    out.put(1, 1); // final
    out.put(2, 2); // dynamic
    out.put(std::uint32_t(literalLengths.size() - 257), 5);
    out.put(std::uint32_t(distanceLengths.size() - 1), 5);
    out.put(19 - 4, 4);
    // The code-length code: lengths 0-15 four bits each, no repeats.
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int symbol : order)
        out.put(symbol < 16 ? 4 : 0, 3);
    // With 16 codes of four bits, each length's code is the length itself.
    for (int length : literalLengths)
        out.putCode(std::uint32_t(length), 4);
    for (int length : distanceLengths)
        out.putCode(std::uint32_t(length), 4);
    const auto literalCodes = canonicalCodes(literalLengths);
    const auto distanceCodes = canonicalCodes(distanceLengths);
    for (const Item& item : items) {
        if (!item.distance) {
            out.putCode(literalCodes[std::size_t(item.literalOrLength)], literalLengths[std::size_t(item.literalOrLength)]);
            plain.push_back(std::uint8_t(item.literalOrLength));
            continue;
        }
        const int l = symbolOf(lengthBases, 29, item.literalOrLength);
        out.putCode(literalCodes[std::size_t(257 + l)], literalLengths[std::size_t(257 + l)]);
        out.put(std::uint32_t(item.literalOrLength - lengthBases[l]), lengthExtras[l]);
        const int d = symbolOf(distanceBases, 30, item.distance);
        out.putCode(distanceCodes[std::size_t(d)], distanceLengths[std::size_t(d)]);
        out.put(std::uint32_t(item.distance - distanceBases[d]), distanceExtras[d]);
        for (int i = 0; i < item.literalOrLength; ++i)
            plain.push_back(plain[plain.size() - std::size_t(item.distance)]);
    }
    out.putCode(literalCodes[256], literalLengths[256]);
    out.align();
    const uLong sum = adler32(adler32(0, nullptr, 0), plain.data(), uInt(plain.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.put(std::uint32_t(sum >> shift) & 0xff, 8);
    return {out.bytes, plain};
}

// The stream read in two calls cut at every byte, and a byte a call: always the plain bytes.
void readsCutAnywhere(const Bytes& stream, const Bytes& plain)
{
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        const Outcome outcome = inflateInPieces(stream, {cut});
        if (outcome.error)
            QFAIL(qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(outcome.error->messageText())));
        QVERIFY2(outcome.output == plain, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < stream.size(); ++cut)
        everyByte.push_back(cut);
    QVERIFY(inflateInPieces(stream, everyByte).output == plain);
}

Bytes hex(const char* text)
{
    const QByteArray bytes = QByteArray::fromHex(text);
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace

class InflaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesZlibSplitAtEveryByte_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("strategy");
        QTest::newRow("stored") << 0 << int(Z_DEFAULT_STRATEGY);
        QTest::newRow("fast") << 1 << int(Z_DEFAULT_STRATEGY);
        QTest::newRow("default") << 6 << int(Z_DEFAULT_STRATEGY);
        QTest::newRow("best") << 9 << int(Z_DEFAULT_STRATEGY);
        QTest::newRow("fixed codes") << 6 << int(Z_FIXED);
        QTest::newRow("runs only") << 6 << int(Z_RLE);
    }
    void matchesZlibSplitAtEveryByte()
    {
        QFETCH(int, level);
        QFETCH(int, strategy);
        const Bytes plain = screenBytes(6000, unsigned(level));
        const Bytes stream = deflated({plain}, level, strategy);
        QCOMPARE(zlibInflate(stream), plain);
        readsCutAnywhere(stream, plain);
        if (QTest::currentTestFailed())
            return;
    }

    void shortPeriodsMatchZlib()
    {
        // Pixels repeated: matches whose distance (1 to 7 bytes) is shorter than what they copy,
        // of every length up to the longest, between bytes that break the pattern.
        Bytes plain;
        std::uint32_t x = 5;
        for (int period = 1; period <= 7; ++period) {
            for (int length = 1; length <= 300; length += 1 + length / 16) {
                for (int i = 0; i < period; ++i) {
                    x = x * 1103515245u + 12345u;
                    plain.push_back(std::uint8_t(x >> 16));
                }
                for (int i = 0; i < length; ++i)
                    plain.push_back(plain[plain.size() - std::size_t(period)]);
            }
        }
        for (int level : {1, 6, 9}) {
            const Bytes stream = deflated({plain}, level);
            QCOMPARE(zlibInflate(stream), plain);
            QVERIFY(inflateInPieces(stream, {}).output == plain);
        }
    }

    void longCodesMatchZlib_data()
    {
        QTest::addColumn<QVariantMap>("literals");
        QTest::addColumn<QVariantMap>("distances");
        const auto lengths = [](std::initializer_list<std::tuple<int, int, int>> runs) {
            QVariantMap map;
            for (auto [from, to, length] : runs)
                for (int symbol = from; symbol <= to; ++symbol)
                    map.insert(QString::number(symbol), length);
            return map;
        };
        QTest::newRow("literals on both sides of the root") << lengths({{0, 63, 11}, {64, 127, 12}}) << QVariantMap();
        QTest::newRow("literals and lengths of 13 to 15 bits")
            << lengths({{0, 31, 15}, {32, 47, 14}, {257, 264, 13}, {265, 272, 13}}) << QVariantMap();
        QTest::newRow("distances on both sides of the root") << QVariantMap() << lengths({{0, 9, 8}, {10, 19, 9}});
        QTest::newRow("distances of 9 to 15 bits")
            << QVariantMap() << lengths({{0, 1, 15}, {2, 2, 14}, {3, 3, 13}, {4, 4, 12}, {5, 5, 11}, {6, 6, 10}, {7, 7, 9}});
        QTest::newRow("every kind past the roots")
            << lengths({{0, 31, 15}, {32, 47, 14}, {257, 264, 13}, {265, 272, 13}})
            << lengths({{0, 1, 15}, {2, 2, 14}, {3, 3, 13}, {4, 4, 12}, {5, 5, 11}, {6, 6, 10}, {7, 7, 9}});
    }
    void longCodesMatchZlib()
    {
        // One dynamic block whose codes are as long as a code may be: every literal, every length
        // code and every distance code, each with its extra bits at both ends.
        QFETCH(QVariantMap, literals);
        QFETCH(QVariantMap, distances);
        const auto chosen = [](const QVariantMap& map) {
            std::map<int, int> lengths;
            for (auto it = map.begin(); it != map.end(); ++it)
                lengths[it.key().toInt()] = it.value().toInt();
            return lengths;
        };
        const std::vector<int> literalLengths = completeLengths(286, chosen(literals));
        const std::vector<int> distanceLengths = completeLengths(30, chosen(distances));
        QVERIFY(!literalLengths.empty() && !distanceLengths.empty());
        std::vector<Item> items;
        for (int round = 0; round < 2; ++round)
            for (int value = 0; value < 256; ++value)
                items.push_back({(value * 37 + round * 11) & 255});
        std::size_t made = 512;
        for (std::uint32_t x = 7; made < 33000; made += 258) {
            x = x * 1103515245u + 12345u;
            items.push_back({258, int(1 + (x >> 16) % 500)});
        }
        for (int i = 0; i < 60; ++i) {
            const int l = i % 29, d = i % 30;
            const bool top = (i / 29 + i / 30) % 2;
            items.push_back({lengthBases[l] + (top ? (1 << lengthExtras[l]) - 1 : 0),
                             distanceBases[d] + (top ? (1 << distanceExtras[d]) - 1 : 0)});
            items.push_back({i * 13 & 255});
        }
        const auto [stream, plain] = dynamicStream(items, literalLengths, distanceLengths);
        QCOMPARE(zlibInflate(stream), plain);
        readsCutAnywhere(stream, plain);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!inflateInPieces(stream, {}, plain.size()).error);
        QCOMPARE(inflateInPieces(stream, {}, plain.size() - 1).error->codeText(), QStringLiteral("too_long"));
    }

    void shortDistancesAtEveryLength()
    {
        // A match of each distance up to 40 and of lengths from the shortest to the longest, with
        // input after it (as the fast path reads) and without; each stream's room exact or ample.
        const std::vector<int> literalLengths = completeLengths(286, {});
        const std::vector<int> distanceLengths = completeLengths(30, {});
        for (int distance = 1; distance <= 40; ++distance) {
            for (int length : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 23, 24, 31, 32, 33, 40, 64, 100, 257, 258}) {
                for (int after : {0, 40}) {
                    std::vector<Item> items;
                    std::uint32_t x = std::uint32_t(distance * 1000 + length);
                    for (int i = 0; i < 300 + after; ++i) {
                        x = x * 1103515245u + 12345u;
                        if (i == 300)
                            items.push_back({length, distance});
                        items.push_back({int(x >> 24)});
                    }
                    if (!after)
                        items.push_back({length, distance});
                    const auto [stream, plain] = dynamicStream(items, literalLengths, distanceLengths);
                    const QString which = QStringLiteral("distance %1, length %2, %3 after").arg(distance).arg(length).arg(after);
                    QVERIFY2(zlibInflate(stream) == plain, qPrintable(which));
                    QVERIFY2(inflateInPieces(stream, {}).output == plain, qPrintable(which));
                    const Outcome exact = inflateInPieces(stream, {}, plain.size());
                    QVERIFY2(!exact.error && exact.output == plain, qPrintable(which));
                }
            }
        }
    }

    void longStreamOfFlushedRectangles()
    {
        // Many rectangles on one stream, with matches reaching back across calls into the window.
        std::vector<Bytes> pieces;
        Bytes plain;
        for (unsigned i = 0; i < 40; ++i) {
            pieces.push_back(screenBytes(3000 + i * 1700, i));
            plain.insert(plain.end(), pieces.back().begin(), pieces.back().end());
        }
        for (int level : {1, 6, 9}) {
            const Bytes stream = deflated(pieces, level, Z_DEFAULT_STRATEGY, false);
            Inflater inflater;
            Bytes out;
            std::size_t at = 0;
            std::uint32_t x = 99;
            while (at < stream.size()) {
                x = x * 1103515245u + 12345u;
                const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + (x >> 16) % 9000);
                QVERIFY(!inflater.inflate(stream.data() + at, n, 1 << 28, out, generous()));
                at += n;
            }
            QVERIFY(out == plain);

            // As a server sends it: each rectangle's bytes in one call, a stored flush block after each.
            Inflater byRectangle;
            Bytes rebuilt;
            z_stream z{};
            deflateInit(&z, level);
            for (const Bytes& piece : pieces) {
                Bytes in = piece, packed(deflateBound(&z, uLong(in.size())) + 64);
                z.next_in = in.data();
                z.avail_in = uInt(in.size());
                z.next_out = packed.data();
                z.avail_out = uInt(packed.size());
                deflate(&z, Z_SYNC_FLUSH);
                packed.resize(packed.size() - z.avail_out);
                Bytes out1;
                QVERIFY(!byRectangle.inflate(packed.data(), packed.size(), piece.size(), out1, generous()));
                QVERIFY(out1 == piece);
            }
            deflateEnd(&z);
        }
    }

    void truncatedAndCorruptStreamsNeverCrash()
    {
        const Bytes plain = screenBytes(5000, 3);
        const Bytes stream = deflated({plain}, 6);
        for (std::size_t length = 0; length < stream.size(); ++length) {
            const Bytes cut(stream.begin(), stream.begin() + std::ptrdiff_t(length));
            const Outcome outcome = inflateInPieces(cut, {});
            QVERIFY(!outcome.error);
            QVERIFY(std::equal(outcome.output.begin(), outcome.output.end(), plain.begin()));
        }
        for (std::size_t at = 0; at < stream.size(); ++at) {
            for (std::uint8_t flip : {std::uint8_t(0x01), std::uint8_t(0x80), std::uint8_t(0xff)}) {
                Bytes bad = stream;
                bad[at] ^= flip;
                const Outcome outcome = inflateInPieces(bad, {at / 2});
                if (!outcome.error && outcome.output.size() == plain.size())
                    QVERIFY(outcome.output == zlibInflate(bad));
            }
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const auto bytes = [](const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); };
        QTest::newRow("dictionary") << bytes(hex("78bb")) << "garbled" << "a zlib stream that wants a dictionary";
        QTest::newRow("window too large") << bytes(hex("8898")) << "garbled" << "a zlib stream whose header is none";
        QTest::newRow("not deflate") << bytes(hex("7701")) << "garbled" << "a zlib stream whose header is none";
        // Dynamic block, HLIT 287 (30 + 257) and HDIST 31.
        QTest::newRow("287 literal codes") << bytes(hex("7801" "f5ffff")) << "garbled" << "a deflate block with more codes than there are";
        QTest::newRow("31 distance codes") << bytes(hex("7801" "05" "1e00")) << "garbled" << "a deflate block with more codes than there are";
        QTest::newRow("block type 3") << bytes(hex("7801" "07")) << "garbled" << "a deflate block of a kind there is none of";
        QTest::newRow("stored length") << bytes(hex("7801" "01" "0500" "0000")) << "garbled" << "a stored block whose length is none";
        // A fixed block whose first symbol is a match of length 3 at distance 1.
        QTest::newRow("copy before the start") << bytes(hex("7801" "03" "02")) << "garbled" << "a copy from before the stream began";
        QTest::newRow("wrong checksum") << bytes(hex("7801" "0300" "00000002")) << "garbled" << "a zlib stream whose checksum is not its own";
        QTest::newRow("bytes after the end") << bytes(hex("7801" "0300" "00000001" "00")) << "ended" << "a zlib stream with bytes after its end";
    }
    void refusals()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, code);
        QFETCH(QString, message);
        Inflater inflater;
        Bytes out;
        const auto error = inflater.inflate(reinterpret_cast<const std::uint8_t*>(stream.data()), std::size_t(stream.size()), 1000, out, generous());
        QVERIFY(error);
        QCOMPARE(error->codeText(), code);
        QCOMPARE(error->messageText(), message);
        const auto after = inflater.inflate(nullptr, 0, 1000, out, generous());
        QCOMPARE(after->messageText(), QStringLiteral("a zlib stream that was not read on after an error"));
    }

    void headersAndEmptyStoredBlocks()
    {
        for (const char* text : {"789c" "0300" "00000001", "7801" "010000ffff" "00000001"}) {
            const Bytes stream = hex(text);
            Inflater inflater;
            Bytes out;
            QVERIFY(!inflater.inflate(stream.data(), stream.size(), 0, out, generous()));
            QVERIFY(out.empty());
            const auto used = inflater.inflate(stream.data(), 0, 0, out, generous());
            QCOMPARE(used->messageText(), QStringLiteral("a zlib stream used after its end"));
            QCOMPARE(inflater.inflate(stream.data(), 0, 0, out, generous())->messageText(),
                     QStringLiteral("a zlib stream that was not read on after an error"));
            inflater.reset();
            QVERIFY(!inflater.inflate(stream.data(), stream.size(), 0, out, generous()));
        }
    }

    void distanceOneRepeatsTheFirstByte()
    {
        // Fixed block: literal 'a', then length 3 at distance 1, then end.
        const Bytes plain{'a', 'a', 'a', 'a'};
        const Bytes stream = deflated({plain}, 9, Z_FIXED);
        Inflater inflater;
        Bytes out;
        QVERIFY(!inflater.inflate(stream.data(), stream.size(), 4, out, generous()));
        QVERIFY(out == plain);
    }

    void roomIsExact()
    {
        const Bytes plain = screenBytes(20000, 5);
        const Bytes stream = deflated({plain}, 6);
        QVERIFY(!inflateInPieces(stream, {}, plain.size()).error);
        const Outcome short1 = inflateInPieces(stream, {}, plain.size() - 1);
        QCOMPARE(short1.error->codeText(), QStringLiteral("too_long"));
    }

    void boundsStopCostlyStreams()
    {
        // Many empty stored blocks: each costs nothing but a block.
        Bytes stream{0x78, 0x01};
        for (int i = 0; i < 200; ++i)
            for (std::uint8_t b : {0x00, 0x00, 0x00, 0xff, 0xff})
                stream.push_back(b);
        Inflater inflater;
        Bytes out;
        const std::size_t room = 64 * 10;
        const InflateBounds bounds{1'000'000'000, std::int64_t(room / 64 + 64), {}};
        const auto error = inflater.inflate(stream.data(), stream.size(), room, out, bounds);
        QCOMPARE(error->codeText(), QStringLiteral("too_costly"));
        QCOMPARE(inflater.blocksTotal, std::int64_t(74));

        // Dynamic tables cost their entries; a bound below one table's cost refuses it.
        const Bytes plain = screenBytes(5000, 8);
        const Bytes dynamic = deflated({plain}, 9);
        Inflater costly;
        const auto refused = costly.inflate(dynamic.data(), dynamic.size(), 1 << 20, out, InflateBounds{40000, 100, {}});
        QCOMPARE(refused->codeText(), QStringLiteral("too_costly"));
        Inflater timed;
        out.clear();
        const auto slow = timed.inflate(dynamic.data(), dynamic.size(), 1 << 20, out, InflateBounds{1 << 30, 100, [](std::int64_t) { return true; }});
        QCOMPARE(slow->codeText(), QStringLiteral("too_slow"));
        Inflater counted;
        out.clear();
        QVERIFY(!counted.inflate(dynamic.data(), dynamic.size(), 1 << 20, out, generous()));
        QVERIFY(counted.workTotal >= 3 * 32768);
    }
};

QTEST_GUILESS_MAIN(InflaterTest)
#include "tst_inflater.moc"
