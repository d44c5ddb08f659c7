#include "core/rfb/inflater.h"

#include "base/error.h"

#include <array>
#include <cstring>
#include <mutex>

namespace zorv::rfb {

namespace {

constexpr int tableBits = 15;
constexpr std::size_t tableSize = std::size_t(1) << tableBits;
constexpr std::uint32_t windowSize = 32768;

constexpr int rootBits = 10;
constexpr std::uint32_t rootMask = (1u << rootBits) - 1;
constexpr std::uint32_t linkFlag = 0x80000000u;
constexpr int symbolShift = 6;
constexpr std::uint32_t lengthMask = (1u << symbolShift) - 1;

// A decode table indexed by the next input bits, least significant first: a root of 10 bits
// whose entries are a code ((symbol << 6) | length: the low six bits are what a 64-bit shift
// takes its count from), 0 where no code starts with those bits, or, for codes longer than 10
// bits, a link (linkFlag | offset << 6 | extra bits) to a subtable indexed by the bits after the root. It decodes as one table of 15 bits would; the
// work charged for building it is that of the 15-bit table (tableCost).
struct DecodeTable {
    std::vector<std::uint32_t> entries = std::vector<std::uint32_t>(std::size_t(1) << rootBits);

    // The entry for these bits (a code or 0; never a link).
    std::uint32_t lookup(std::uint64_t bits) const { return lookupIn(entries.data(), bits); }
    static std::uint32_t lookupIn(const std::uint32_t* entries, std::uint64_t bits)
    {
        const std::uint32_t root = entries[bits & rootMask];
        if (!(root & linkFlag))
            return root;
        const std::uint32_t extra = root & lengthMask;
        return entries[((root & ~linkFlag) >> symbolShift) + ((bits >> rootBits) & ((1u << extra) - 1))];
    }
};

constexpr std::uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t distBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                        33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// How many of a 32-byte block's running sums each of its bytes enters.
alignas(64) constexpr std::int16_t adlerWeights[32] = {32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                                       16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
// For a match distance d under 8: d times the periods that make at least eight bytes.
constexpr std::uint8_t shortPeriods[8] = {0, 8, 8, 9, 8, 10, 12, 14};
// The output room the fast path keeps: two literals and a longest match; and the bytes past
// the room that its whole-word copies may write (the buffer always has them).
constexpr std::size_t fastSlack = 2 + 258;
constexpr std::size_t overrun = 16;
constexpr std::uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What building a table from these lengths costs: the entries it writes.
std::int64_t tableCost(const std::uint8_t* lengths, int count)
{
    std::int64_t cost = std::int64_t(tableSize);
    for (int i = 0; i < count; ++i)
        if (lengths[i])
            cost += std::int64_t(1) << (tableBits - lengths[i]);
    return cost;
}

// Canonical codes of the lengths written into a single-lookup table; false when the lengths
// are over-subscribed, or incomplete where that is not allowed (only a code of at most one
// bit, or none at all, may leave codes free).
bool buildTable(DecodeTable& table, const std::uint8_t* lengths, int count, bool incompleteAllowed)
{
    int counts[16] = {};
    int longest = 0;
    for (int i = 0; i < count; ++i) {
        ++counts[lengths[i]];
        longest = std::max(longest, int(lengths[i]));
    }
    counts[0] = 0;
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left = left * 2 - counts[len];
        if (left < 0)
            return false;
    }
    if (left > 0 && !(incompleteAllowed && longest <= 1))
        return false;
    int next[16] = {};
    int code = 0;
    for (int len = 1; len <= 15; ++len) {
        code = (code + counts[len - 1]) << 1;
        next[len] = code;
    }
    std::uint16_t reversedOf[320];
    std::uint8_t subBits[1u << rootBits] = {};
    for (int symbol = 0; symbol < count; ++symbol) {
        const int len = lengths[symbol];
        if (!len)
            continue;
        int c = next[len]++;
        int reversed = 0;
        for (int b = 0; b < len; ++b) {
            reversed = (reversed << 1) | (c & 1);
            c >>= 1;
        }
        reversedOf[symbol] = std::uint16_t(reversed);
        if (len > rootBits) {
            auto& bitsOf = subBits[reversed & int(rootMask)];
            bitsOf = std::uint8_t(std::max(int(bitsOf), len - rootBits));
        }
    }
    std::size_t size = std::size_t(1) << rootBits;
    std::uint32_t offsets[1u << rootBits];
    if (longest > rootBits) {
        for (std::uint32_t prefix = 0; prefix <= rootMask; ++prefix)
            if (subBits[prefix]) {
                offsets[prefix] = std::uint32_t(size);
                size += std::size_t(1) << subBits[prefix];
            }
    }
    // A complete code writes every entry; only an incomplete one leaves some at 0.
    if (left > 0)
        table.entries.assign(size, 0);
    else
        table.entries.resize(size);
    std::uint32_t* entries = table.entries.data();
    if (longest > rootBits)
        for (std::uint32_t prefix = 0; prefix <= rootMask; ++prefix)
            if (subBits[prefix])
                entries[prefix] = linkFlag | (offsets[prefix] << symbolShift) | subBits[prefix];
    for (int symbol = 0; symbol < count; ++symbol) {
        const int len = lengths[symbol];
        if (!len)
            continue;
        const std::uint32_t entry = std::uint32_t((symbol << symbolShift) | len);
        const std::uint32_t reversed = reversedOf[symbol];
        if (len <= rootBits) {
            for (std::uint32_t i = reversed; i <= rootMask; i += 1u << len)
                entries[i] = entry;
        } else {
            const std::uint32_t prefix = reversed & rootMask;
            const std::uint32_t span = 1u << subBits[prefix];
            std::uint32_t* sub = entries + offsets[prefix];
            for (std::uint32_t i = reversed >> rootBits; i < span; i += 1u << (len - rootBits))
                sub[i] = entry;
        }
    }
    return true;
}

struct FixedTables {
    DecodeTable literals;
    DecodeTable distances;
    FixedTables()
    {
        std::uint8_t lengths[288];
        for (int i = 0; i < 288; ++i)
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        buildTable(literals, lengths, 288, false);
        std::uint8_t distanceLengths[32];
        std::memset(distanceLengths, 5, sizeof distanceLengths);
        buildTable(distances, distanceLengths, 32, false);
    }
};

const FixedTables& fixedTables()
{
    static const FixedTables tables; // built once, thread-safe
    return tables;
}

enum class State {
    Header,
    BlockHeader,
    StoredLength,
    StoredCopy,
    DynamicHeader,
    CodeLengthCodes,
    CodeLengths,
    Symbols,
    LengthExtra,
    DistanceCode,
    DistanceExtra,
    Trailer,
    Ended,
    Failed,
};

struct Tables {
    DecodeTable codeLengths;
    DecodeTable literals;
    DecodeTable distances;
};

} // namespace

struct Inflater::Stream {
    State state = State::Header;
    std::uint64_t bits = 0;
    int bitCount = 0;
    const std::uint8_t* in = nullptr;
    const std::uint8_t* inEnd = nullptr;

    // The stream's history (its last 32 KiB, or all of it while it is shorter) and after it the
    // bytes of this call, so that every match is copied from within; positions are offsets in it.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t capacity = 0;  // overrun bytes more than any position reaches
    std::size_t end = 0;       // where the history ends before a call
    std::size_t produced = 0;  // where the next byte goes
    std::size_t callStart = 0; // where the call's bytes begin
    std::size_t roomEnd = 0;   // produced may not pass this
    std::size_t adlerAt = 0;   // bytes up to here are in the checksum

    bool final = false;
    std::uint32_t storedLeft = 0;
    int hlit = 0, hdist = 0, hclen = 0;
    int lengthsRead = 0;
    int pendingRepeat = 0;
    std::uint8_t codeLengthLengths[19] = {};
    std::uint8_t lengths[320] = {};
    std::unique_ptr<Tables> tables;
    const DecodeTable* literalTable = nullptr;
    const DecodeTable* distanceTable = nullptr;
    int lengthSymbol = 0;
    int distanceSymbol = 0;
    int matchLength = 0;
    std::uint64_t count = 0; // output count before this call's bytes
    std::uint32_t s1 = 1, s2 = 0;
    bool outOfRoom = false;

    const InflateBounds* bounds = nullptr;
    std::int64_t callWork = 0;
    std::int64_t callBlocks = 0;
    int blocksSinceCheck = 0;
    std::uint32_t symbolsSinceCheck = 0;
    std::size_t producedAtCheck = 0;
    std::int64_t workAtCheck = 0;

    std::int64_t* workTotal = nullptr;
    std::int64_t* blocksTotal = nullptr;

    void fill()
    {
        while (bitCount <= 56 && in < inEnd) {
            bits |= std::uint64_t(*in++) << bitCount;
            bitCount += 8;
        }
    }
    bool need(int n)
    {
        if (bitCount < n)
            fill();
        return bitCount >= n;
    }
    std::uint32_t take(int n)
    {
        const std::uint32_t value = std::uint32_t(bits & ((std::uint64_t(1) << n) - 1));
        bits >>= n;
        bitCount -= n;
        return value;
    }
    // -1: wait for input, -2: no such code, else the symbol (its bits consumed).
    int decode(const DecodeTable& table)
    {
        if (bitCount < tableBits)
            fill();
        const std::uint32_t entry = table.lookup(bits);
        const int len = entry & lengthMask;
        if (entry && len <= bitCount) {
            bits >>= len;
            bitCount -= len;
            return entry >> symbolShift;
        }
        if (!entry && bitCount >= tableBits)
            return -2;
        return -1;
    }

    std::optional<base::Error> fail(const char* code, const char* message)
    {
        state = State::Failed;
        return base::Error(code, message);
    }
    std::optional<base::Error> tooCostly()
    {
        return fail("too_costly", "a zlib stream that costs far more to read than may");
    }
    bool charge(std::int64_t cost)
    {
        if (callWork + cost > bounds->maxWork)
            return false;
        callWork += cost;
        *workTotal += cost;
        return true;
    }
    bool slow()
    {
        blocksSinceCheck = 0;
        symbolsSinceCheck = 0;
        const std::int64_t work = std::int64_t(produced - producedAtCheck) + (callWork - workAtCheck);
        producedAtCheck = produced;
        workAtCheck = callWork;
        return bounds->slowCheck && bounds->slowCheck(work);
    }

    // Room for n more bytes past produced (and the overrun after them): the history before
    // the call and the call's bytes move to the buffer's start when what lies before them is
    // at least half of it, else to a buffer twice as large.
    void ensure(std::size_t n)
    {
        const std::size_t history = std::min<std::size_t>(std::size_t(std::min<std::uint64_t>(count, windowSize)), callStart);
        const std::size_t from = callStart - history;
        const std::size_t kept = produced - from;
        if (produced + n + overrun <= capacity)
            return;
        if (kept + n + overrun <= capacity && from >= capacity / 2) {
            std::memmove(buffer.get(), buffer.get() + from, kept);
        } else {
            const std::size_t grown = std::max({kept + n + overrun, capacity * 2, std::size_t(131072)});
            auto fresh = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            if (kept)
                std::memcpy(fresh.get(), buffer.get() + from, kept);
            buffer = std::move(fresh);
            capacity = grown;
        }
        callStart -= from;
        produced -= from;
        roomEnd -= from;
        adlerAt -= from;
        producedAtCheck -= from;
    }
    std::uint8_t* room(std::size_t n)
    {
        if (produced + n > roomEnd) {
            outOfRoom = true;
            return nullptr;
        }
        ensure(n);
        std::uint8_t* at = buffer.get() + produced;
        produced += n;
        return at;
    }
    std::optional<base::Error> noRoom()
    {
        return fail("too_long", "a zlib stream that inflates past what there is room for");
    }

    // Copies length bytes from distance back; the buffer holds every byte a distance reaches.
    static void copyMatch(std::uint8_t* at, int length, std::uint32_t distance)
    {
        const std::uint8_t* from = at - distance;
        if (distance >= std::uint32_t(length)) {
            std::memcpy(at, from, std::size_t(length));
        } else {
            for (int i = 0; i < length; ++i)
                at[i] = from[i];
        }
    }

    void adlerUpTo(std::size_t end)
    {
        const std::uint8_t* p = buffer.get() + adlerAt;
        std::size_t n = end - adlerAt;
        std::uint32_t a = s1, b = s2;
        while (n > 0) {
            std::size_t chunk = std::min<std::size_t>(n, 5552);
            n -= chunk;
            // Blocks of 32 bytes: b gains 32 a and the bytes weighted by how many sums each
            // one still enters, the same totals as byte by byte without the chain between them.
            for (; chunk >= 32; chunk -= 32, p += 32) {
                std::int32_t sum = 0, weighted = 0;
                for (int i = 0; i < 32; ++i) {
                    const std::int16_t byte = p[i];
                    sum += byte;
                    weighted += std::int32_t(adlerWeights[i]) * byte; // 16-bit products
                }
                b += 32 * a + std::uint32_t(weighted);
                a += std::uint32_t(sum);
            }
            while (chunk--) {
                a += *p++;
                b += a;
            }
            a %= 65521;
            b %= 65521;
        }
        s1 = a;
        s2 = b;
        adlerAt = end;
    }

    // At the end of every call: the checksum takes the new bytes, which join the history.
    void settle()
    {
        adlerUpTo(produced);
        count += produced - callStart;
        end = produced;
    }

    std::optional<base::Error> run();
    bool fastSymbols(std::optional<base::Error>& failure);
    bool fastSymbolsLoop(std::optional<base::Error>& failure);
};

// The symbols of a block while at least 16 input bytes and fastSlack bytes of output room are
// at hand: whole codes, lengths and distances without waiting, as most of a stream is read.
// Leaves the state for the careful path wherever that one decides (an odd code, the end of the
// block, a time check); answers whether it made any progress.
//
// One turn of the loop fills the bit reader to 56 bits or more and decodes up to three
// literals from them (15 bits each at most) or a length and distance (48 at most) after up to
// two literals. Matches are copied in whole words that may run up to 15 bytes past their end,
// into room the loop keeps free and later bytes write over.
bool Inflater::Stream::fastSymbolsLoop(std::optional<base::Error>& failure)
{
    bool progressed = false;
    for (;;) {
        if (inEnd - in < 16 || roomEnd - produced < fastSlack)
            return progressed;
        ensure(std::min(roomEnd - produced, fastSlack + 65536));
        std::uint8_t* const data = buffer.get();
        const std::size_t cap = std::min(roomEnd, capacity - overrun);
        // The bit reader, the position and the tables in locals: every byte written through
        // data may alias the stream's own members, which would be read back after each one.
        std::size_t pos = produced;
        const std::uint8_t* at = in;
        std::uint64_t held = bits;
        int heldCount = bitCount;
        std::uint32_t symbols = symbolsSinceCheck;
        const std::uint8_t* const safeEnd = inEnd - 16;
        const std::uint32_t* const lit = literalTable->entries.data();
        const std::uint32_t* const dist = distanceTable->entries.data();
        const auto keep = [&] {
            in = at;
            bits = held;
            bitCount = heldCount;
            symbolsSinceCheck = symbols;
            produced = pos;
        };
        const auto refill = [&] {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            held |= word << heldCount;
            at += (63 - heldCount) >> 3;
            heldCount |= 56;
        };
        // A literal's entry: a code of a symbol below 256 (an entry of 0 is no code).
        const auto literal = [](std::uint32_t entry) { return entry - 1 < (256u << symbolShift) - 1; };
        const auto take = [&](std::uint32_t entry) {
            const int len = int(entry & lengthMask);
            held >>= len;
            heldCount -= len;
        };
        const std::uint64_t callCount = count;
        const std::size_t start = callStart;
        while (at <= safeEnd && pos + fastSlack <= cap && symbols < 65536 - 4) {
            refill();
            std::uint32_t entry = DecodeTable::lookupIn(lit, held);
            if (literal(entry)) {
                take(entry);
                data[pos++] = std::uint8_t(entry >> symbolShift);
                entry = DecodeTable::lookupIn(lit, held);
                ++symbols;
                progressed = true;
                if (literal(entry)) {
                    take(entry);
                    data[pos++] = std::uint8_t(entry >> symbolShift);
                    entry = DecodeTable::lookupIn(lit, held);
                    ++symbols;
                    if (literal(entry)) {
                        take(entry);
                        data[pos++] = std::uint8_t(entry >> symbolShift);
                        ++symbols;
                        continue;
                    }
                }
                // A length code after literals: its distance needs the reader full again; the
                // bits under the counted ones, where entry was read, stay as they are.
                refill();
            }
            const int symbol = int(entry >> symbolShift);
            if (!entry || symbol == 256 || symbol > 285)
                break;
            take(entry);
            ++symbols;
            progressed = true;
            const int index = symbol - 257;
            const int extra = lengthExtra[index];
            const int length = lengthBase[index] + int(held & ((1u << extra) - 1));
            held >>= extra;
            heldCount -= extra;
            const std::uint32_t dentry = DecodeTable::lookupIn(dist, held);
            if (!dentry || (dentry >> symbolShift) >= 30) {
                keep();
                matchLength = length;
                state = State::DistanceCode;
                return true;
            }
            take(dentry);
            const int dsymbol = int(dentry >> symbolShift);
            const int dextra = distExtra[dsymbol];
            const std::uint32_t distance = distBase[dsymbol] + std::uint32_t(held & ((1u << dextra) - 1));
            held >>= dextra;
            heldCount -= dextra;
            if (distance > callCount + (pos - start)) {
                keep();
                failure = fail("garbled", "a copy from before the stream began");
                return true;
            }
            std::uint8_t* to = data + pos;
            std::uint8_t* const end = to + length;
            {
                const std::uint8_t* from = to - distance;
                if (distance >= 16) {
                    // Whole chunks; none reads bytes it has not written yet.
                    do {
                        std::memcpy(to, from, 16);
                        to += 16;
                        from += 16;
                    } while (to < end);
                } else if (distance >= 8) {
                    do {
                        std::memcpy(to, from, 8);
                        to += 8;
                        from += 8;
                    } while (to < end);
                } else if (distance == 1) {
                    const std::uint64_t repeated = std::uint64_t(*from) * 0x0101010101010101u;
                    do {
                        std::memcpy(to, &repeated, 8);
                        to += 8;
                    } while (to < end);
                } else {
                    // A short period (a pixel repeated): its first bytes one by one, then eight
                    // at a time from a whole number of periods back, at least eight.
                    const int period = shortPeriods[distance];
                    std::uint8_t* const firstEnd = to + std::min(length, period);
                    for (; to < firstEnd; ++to, ++from)
                        *to = *from;
                    for (; to < end; to += 8)
                        std::memcpy(to, to - period, 8);
                }
            }
            pos += std::size_t(length);
        }
        keep();
        const bool again = pos + fastSlack > cap && cap < roomEnd && at <= safeEnd && symbols < 65536 - 4;
        if (!again)
            return progressed;
    }
}

// The fast path reads eight bytes at a time and leaves bits of bytes it did not count above
// the counted ones; the other paths add bytes under the counted bits, so those go first.
bool Inflater::Stream::fastSymbols(std::optional<base::Error>& failure)
{
    const bool progressed = fastSymbolsLoop(failure);
    bits &= bitCount >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bitCount) - 1;
    return progressed;
}

Inflater::Inflater() : stream(std::make_unique<Stream>()) {}

Inflater::~Inflater() = default;

// The buffer stays for the fresh stream, with no history in it.
void Inflater::reset()
{
    auto buffer = std::move(stream->buffer);
    const std::size_t capacity = stream->capacity;
    stream = std::make_unique<Stream>();
    stream->buffer = std::move(buffer);
    stream->capacity = capacity;
}

std::optional<base::Error> Inflater::inflate(const std::uint8_t* data, std::size_t length, std::size_t room,
                                             const InflateBounds& bounds)
{
    Stream& s = *stream;
    s.callStart = s.produced = s.end;
    if (s.state == State::Ended)
        return s.fail("ended", "a zlib stream used after its end");
    if (s.state == State::Failed)
        return base::Error("garbled", "a zlib stream that was not read on after an error");
    s.in = data;
    s.inEnd = data + length;
    s.adlerAt = s.callStart;
    s.roomEnd = s.callStart + room;
    s.bounds = &bounds;
    s.callWork = 0;
    s.callBlocks = 0;
    s.producedAtCheck = s.produced;
    s.workAtCheck = 0;
    s.outOfRoom = false;
    s.workTotal = &workTotal;
    s.blocksTotal = &blocksTotal;
    auto result = s.run();
    s.settle();
    s.bounds = nullptr;
    s.in = s.inEnd = nullptr;
    return result;
}

std::span<const std::uint8_t> Inflater::made() const
{
    const Stream& s = *stream;
    if (!s.buffer)
        return {};
    return {s.buffer.get() + s.callStart, s.produced - s.callStart};
}

std::optional<base::Error> Inflater::inflate(const std::uint8_t* data, std::size_t length, std::size_t room,
                                             std::vector<std::uint8_t>& output, const InflateBounds& bounds)
{
    auto result = inflate(data, length, room, bounds);
    const auto bytes = made();
    output.insert(output.end(), bytes.begin(), bytes.end());
    return result;
}

std::optional<base::Error> Inflater::Stream::run()
{
    for (;;) {
        switch (state) {
        case State::Header: {
            if (!need(16))
                return std::nullopt;
            const std::uint32_t cmf = take(8);
            const std::uint32_t flg = take(8);
            if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0)
                return fail("garbled", "a zlib stream whose header is none");
            if (flg & 0x20)
                return fail("garbled", "a zlib stream that wants a dictionary");
            state = State::BlockHeader;
            break;
        }
        case State::BlockHeader: {
            if (!need(3))
                return std::nullopt;
            const std::uint32_t head = take(3);
            if (++callBlocks > bounds->maxBlocks)
                return tooCostly();
            ++*blocksTotal;
            final = head & 1;
            const std::uint32_t type = head >> 1;
            ++blocksSinceCheck;
            if ((type == 2 || blocksSinceCheck >= 64) && slow())
                return fail("too_slow", "a zlib stream that costs far too much time to read");
            if (type == 0) {
                take(bitCount & 7);
                state = State::StoredLength;
            } else if (type == 1) {
                literalTable = &fixedTables().literals;
                distanceTable = &fixedTables().distances;
                state = State::Symbols;
            } else if (type == 2) {
                state = State::DynamicHeader;
            } else {
                return fail("garbled", "a deflate block of a kind there is none of");
            }
            break;
        }
        case State::StoredLength: {
            if (!need(32))
                return std::nullopt;
            const std::uint32_t len = take(16);
            const std::uint32_t nlen = take(16);
            if ((len ^ 0xffff) != nlen)
                return fail("garbled", "a stored block whose length is none");
            storedLeft = len;
            state = State::StoredCopy;
            break;
        }
        case State::StoredCopy: {
            while (storedLeft && bitCount >= 8) {
                std::uint8_t* at = room(1);
                if (!at)
                    return noRoom();
                *at = std::uint8_t(take(8));
                --storedLeft;
            }
            if (storedLeft) {
                const std::size_t n = std::min<std::size_t>(storedLeft, std::size_t(inEnd - in));
                if (n) {
                    std::uint8_t* at = room(n);
                    if (!at)
                        return noRoom();
                    std::memcpy(at, in, n);
                    in += n;
                    storedLeft -= std::uint32_t(n);
                }
                if (storedLeft)
                    return std::nullopt;
            }
            state = final ? State::Trailer : State::BlockHeader;
            break;
        }
        case State::DynamicHeader: {
            if (!need(14))
                return std::nullopt;
            hlit = int(take(5)) + 257;
            hdist = int(take(5)) + 1;
            hclen = int(take(4)) + 4;
            if (hlit > 286 || hdist > 30)
                return fail("garbled", "a deflate block with more codes than there are");
            std::memset(codeLengthLengths, 0, sizeof codeLengthLengths);
            std::memset(lengths, 0, sizeof lengths);
            if (!tables)
                tables = std::make_unique<Tables>();
            lengthsRead = 0;
            pendingRepeat = 0;
            state = State::CodeLengthCodes;
            break;
        }
        case State::CodeLengthCodes: {
            while (lengthsRead < hclen) {
                if (!need(3))
                    return std::nullopt;
                codeLengthLengths[codeLengthOrder[lengthsRead++]] = std::uint8_t(take(3));
            }
            if (!charge(tableCost(codeLengthLengths, 19)))
                return tooCostly();
            if (!buildTable(tables->codeLengths, codeLengthLengths, 19, false))
                return fail("garbled", "a deflate block whose code lengths make no code");
            lengthsRead = 0;
            state = State::CodeLengths;
            break;
        }
        case State::CodeLengths: {
            const int total = hlit + hdist;
            while (lengthsRead < total) {
                int symbol = pendingRepeat;
                if (!symbol) {
                    symbol = decode(tables->codeLengths);
                    if (symbol == -1)
                        return std::nullopt;
                    if (symbol == -2)
                        return fail("garbled", "a code length that is none");
                    if (symbol < 16) {
                        lengths[lengthsRead++] = std::uint8_t(symbol);
                        continue;
                    }
                    if (symbol == 16 && lengthsRead == 0)
                        return fail("garbled", "a deflate block that repeats a length before the first");
                    pendingRepeat = symbol;
                }
                const int extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
                if (!need(extraBits))
                    return std::nullopt;
                const int repeat = int(take(extraBits)) + (symbol == 16 ? 3 : symbol == 17 ? 3 : 11);
                pendingRepeat = 0;
                if (lengthsRead + repeat > total)
                    return fail("garbled", "a deflate block with more code lengths than codes");
                const std::uint8_t value = symbol == 16 ? lengths[lengthsRead - 1] : 0;
                for (int i = 0; i < repeat; ++i)
                    lengths[lengthsRead++] = value;
            }
            if (lengths[256] == 0)
                return fail("garbled", "a deflate block with no code for its end");
            if (!charge(tableCost(lengths, hlit)))
                return tooCostly();
            if (!buildTable(tables->literals, lengths, hlit, true))
                return fail("garbled", "a deflate block whose lengths make no code");
            if (!charge(tableCost(lengths + hlit, hdist)))
                return tooCostly();
            if (!buildTable(tables->distances, lengths + hlit, hdist, true))
                return fail("garbled", "a deflate block whose lengths make no code");
            literalTable = &tables->literals;
            distanceTable = &tables->distances;
            state = State::Symbols;
            break;
        }
        case State::Symbols: {
            if (inEnd - in >= 16 && roomEnd - produced >= fastSlack) {
                std::optional<base::Error> failure;
                fastSymbols(failure);
                if (failure)
                    return failure;
                if (state != State::Symbols)
                    break;
            }
            for (;;) {
                if (++symbolsSinceCheck >= 65536 && slow())
                    return fail("too_slow", "a zlib stream that costs far too much time to read");
                const int symbol = decode(*literalTable);
                if (symbol < 0) {
                    --symbolsSinceCheck;
                    if (symbol == -1)
                        return std::nullopt;
                    return fail("garbled", "a code that is none");
                }
                if (symbol < 256) {
                    std::uint8_t* at = room(1);
                    if (!at)
                        return noRoom();
                    *at = std::uint8_t(symbol);
                    if (inEnd - in >= 16 && roomEnd - produced >= fastSlack && symbolsSinceCheck < 65536 - 4)
                        break; // back to the fast path
                    continue;
                }
                if (symbol == 256) {
                    state = final ? State::Trailer : State::BlockHeader;
                    break;
                }
                if (symbol > 285)
                    return fail("garbled", "a length there is none of");
                lengthSymbol = symbol - 257;
                state = State::LengthExtra;
                break;
            }
            break;
        }
        case State::LengthExtra: {
            const int extra = lengthExtra[lengthSymbol];
            if (!need(extra))
                return std::nullopt;
            matchLength = lengthBase[lengthSymbol] + int(take(extra));
            state = State::DistanceCode;
            [[fallthrough]];
        }
        case State::DistanceCode: {
            const int symbol = decode(*distanceTable);
            if (symbol == -1)
                return std::nullopt;
            if (symbol == -2)
                return fail("garbled", "a distance code that is none");
            if (symbol >= 30)
                return fail("garbled", "a distance there is none of");
            distanceSymbol = symbol;
            state = State::DistanceExtra;
            [[fallthrough]];
        }
        case State::DistanceExtra: {
            const int extra = distExtra[distanceSymbol];
            if (!need(extra))
                return std::nullopt;
            const std::uint32_t distance = distBase[distanceSymbol] + take(extra);
            if (distance > count + (produced - callStart))
                return fail("garbled", "a copy from before the stream began");
            std::uint8_t* at = room(std::size_t(matchLength));
            if (!at)
                return noRoom();
            copyMatch(at, matchLength, distance);
            state = State::Symbols;
            break;
        }
        case State::Trailer: {
            if (bitCount & 7)
                take(bitCount & 7);
            if (!need(32))
                return std::nullopt;
            std::uint32_t sum = 0;
            for (int i = 0; i < 4; ++i)
                sum = (sum << 8) | take(8);
            adlerUpTo(produced);
            if (sum != ((s2 << 16) | s1))
                return fail("garbled", "a zlib stream whose checksum is not its own");
            state = State::Ended;
            break;
        }
        case State::Ended:
            fill();
            if (in == inEnd && bitCount == 0)
                return std::nullopt;
            return fail("ended", "a zlib stream with bytes after its end");
        case State::Failed:
            return fail(outOfRoom ? "too_long" : "garbled",
                        outOfRoom ? "a zlib stream that inflates past what there is room for"
                                  : "a zlib stream that is none");
        }
    }
}

} // namespace zorv::rfb
