#include "core/rfb/inflater.h"

#include "base/error.h"

#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv::rfb {

namespace {

constexpr int tableBits = 15;
constexpr std::size_t tableSize = std::size_t(1) << tableBits;
constexpr std::uint32_t windowSize = 32768;

// A decode table entry, 32 bits:
//   bits 0-7   the bits the entry takes: its code's (or, in a root entry that leads to a
//              subtable, the root's) and, for a length or distance, the extra bits after it,
//              so that one shift takes a whole length or distance;
//   bits 8-11  its code's own bits (in a subtable, those past the root), where the extra bits
//              begin; in a link, the bits that index its subtable;
//   bit 12     a link to a subtable; bit 13 the end of the block; bit 14 anything but a
//              literal or a length (a link, the end, a symbol there is none of, or no code:
//              then bits 0-11 are 0); bit 15 a literal;
//   bits 16-31 the literal, the length or distance before its extra bits, the code-length
//              symbol, or where a link's subtable begins.
constexpr std::uint32_t linkFlag = 0x1000;
constexpr std::uint32_t endFlag = 0x2000;
constexpr std::uint32_t oddFlag = 0x4000;
constexpr std::uint32_t literalFlag = 0x8000;
constexpr std::uint32_t noCode = oddFlag;

constexpr std::uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t distBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                        33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

enum class Alphabet { CodeLengths, Literals, Distances };

// What a symbol's entries say besides their lengths: its value and flags, and its extra bits
// in the low bits, to which an entry adds its code's length twice (bits 8-11 and 0-7).
struct Meanings {
    std::uint32_t codeLengths[19];
    std::uint32_t literals[288];
    std::uint32_t distances[32];
    constexpr Meanings() : codeLengths(), literals(), distances()
    {
        for (int symbol = 0; symbol < 19; ++symbol)
            codeLengths[symbol] = std::uint32_t(symbol) << 16;
        for (int symbol = 0; symbol < 288; ++symbol) {
            if (symbol < 256)
                literals[symbol] = std::uint32_t(symbol) << 16 | literalFlag;
            else if (symbol == 256)
                literals[symbol] = endFlag | oddFlag;
            else if (symbol <= 285)
                literals[symbol] = std::uint32_t(lengthBase[symbol - 257]) << 16 | lengthExtra[symbol - 257];
            else
                literals[symbol] = oddFlag; // 286 and 287 of the fixed code
        }
        for (int symbol = 0; symbol < 32; ++symbol)
            distances[symbol] = symbol < 30 ? std::uint32_t(distBase[symbol]) << 16 | distExtra[symbol]
                                            : oddFlag; // 30 and 31 of the fixed code
    }
};
constexpr Meanings meanings;

const std::uint32_t* meaningsOf(Alphabet alphabet)
{
    return alphabet == Alphabet::CodeLengths ? meanings.codeLengths
         : alphabet == Alphabet::Literals    ? meanings.literals
                                             : meanings.distances;
}

// A decode table indexed by the next input bits, least significant first: a root of rootBits
// bits, then, for codes longer than the root, subtables indexed by the bits after it. It
// decodes as one table of 15 bits would; the work charged for building it is that of the
// 15-bit table (tableCost).
struct DecodeTable {
    int rootBits = 0;
    std::vector<std::uint32_t> entries;

    // The entry of the code these bits begin with (never a link), and the code's whole length
    // (0 for no code).
    std::uint32_t lookup(std::uint64_t bits, int& codeLength) const
    {
        const std::uint32_t root = entries[bits & ((1u << rootBits) - 1)];
        if (!(root & linkFlag)) {
            codeLength = int(root >> 8 & 15);
            return root;
        }
        const std::uint32_t sub = entries[(root >> 16) + ((bits >> rootBits) & ((1u << (root >> 8 & 15)) - 1))];
        codeLength = rootBits + int(sub >> 8 & 15);
        return sub;
    }
};

// The root bits of each alphabet's tables: most literals and lengths in one look, every
// code-length code.
constexpr int literalRootBits = 11;
constexpr int distanceRootBits = 8;
constexpr int codeLengthRootBits = 7;

// How many of a 32-byte block's running sums each of its bytes enters.
alignas(64) constexpr std::int16_t adlerWeights[32] = {32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                                       16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
// A match whose distance d is under 8 repeats d bytes: the first eight are those bytes times
// a multiplier (the d bytes, shifted by d, 2d, ... bytes, never overlapping), and each next
// eight are the last ones shifted right by 8 mod d bytes and left by d - 8 mod d.
constexpr std::uint64_t periodMask[8] = {0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffffu, 0xffffffffffffu,
                                         0xffffffffffffffu};
constexpr std::uint64_t periodTimes[8] = {0,
                                          0x0101010101010101u,
                                          0x0001000100010001u,
                                          0x0001000001000001u,
                                          0x0000000100000001u,
                                          0x0000010000000001u,
                                          0x0001000000000001u,
                                          0x0100000000000001u};
constexpr std::uint8_t periodRight[8] = {0, 0, 0, 16, 0, 24, 16, 8};
constexpr std::uint8_t periodLeft[8] = {0, 8, 16, 8, 32, 16, 32, 48};
// The output room the fast path keeps: two literals and a longest match; and the bytes past
// the room that its whole-word copies may write (the buffer always has them).
constexpr std::size_t fastSlack = 2 + 258;
constexpr std::size_t overrun = 32;
constexpr std::uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What building a table from these lengths costs: the entries a single 15-bit table would
// write.
std::int64_t tableCost(const std::uint8_t* lengths, int count)
{
    std::int64_t cost = std::int64_t(tableSize);
    for (int i = 0; i < count; ++i)
        if (lengths[i])
            cost += std::int64_t(1) << (tableBits - lengths[i]);
    return cost;
}

// Canonical codes of the lengths written into a table; false when the lengths are
// over-subscribed, or incomplete where that is not allowed (only a code of at most one bit,
// or none at all, may leave codes free).
//
// The symbols are taken in code order (by length, then by symbol). Each code is kept
// bit-reversed, as the table is indexed: the next code is this one plus one, which reversed
// sets the highest 0 bit of its length and clears the 1s above it. Codes of one length fill
// the first 2^length entries, and moving to a longer length copies those once to double
// them, until the root is whole. Codes longer than the root go into
// subtables, one for each root prefix, each as large as the codes that share the prefix need.
bool buildTable(DecodeTable& table, const std::uint8_t* lengths, int count, bool incompleteAllowed,
                Alphabet alphabet, int rootBits)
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
    const std::uint32_t* const meanings = meaningsOf(alphabet);
    const std::uint32_t rootSize = 1u << rootBits;
    table.rootBits = rootBits;
    if (left > 0) {
        // No code, or one of one bit: the entries whose first bit is 0 hold it.
        table.entries.assign(rootSize, noCode);
        for (int symbol = 0; symbol < count; ++symbol)
            if (lengths[symbol])
                for (std::uint32_t i = 0; i < rootSize; i += 2)
                    table.entries[i] = meanings[symbol] + (1u << 8) + 1u;
        return true;
    }
    // The symbols in code order.
    int offsets[17];
    offsets[1] = 0;
    for (int len = 1; len <= 15; ++len)
        offsets[len + 1] = offsets[len] + counts[len];
    std::uint16_t sorted[320];
    for (int symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol])
            sorted[offsets[lengths[symbol]]++] = std::uint16_t(symbol);
    // The root and its subtables: no more entries than a subtable for every long code.
    std::size_t size = rootSize;
    for (int len = rootBits + 1; len <= longest; ++len)
        size += std::size_t(counts[len]) << (len - rootBits);
    table.entries.resize(size);
    std::uint32_t* const entries = table.entries.data();
    const std::uint16_t* symbol = sorted;
    // The reversed code after code, of len bits.
    const auto next = [](std::uint32_t code, int len) {
        const std::uint32_t bit = 1u << (std::bit_width(code ^ ((1u << len) - 1)) - 1);
        return (code & (bit - 1)) | bit;
    };
    std::uint32_t code = 0;
    int len = 1;
    while (counts[len] == 0)
        ++len;
    int remaining = counts[len];
    std::uint32_t filled = 1u << std::min(len, rootBits);
    while (len <= rootBits) {
        do {
            entries[code] = meanings[*symbol++] + (std::uint32_t(len) << 8) + std::uint32_t(len);
            if (code == filled - 1) {
                // The last code, all ones: the rest of the root repeats what is there.
                for (; filled < rootSize; filled *= 2)
                    std::memcpy(entries + filled, entries, filled * sizeof *entries);
                table.entries.resize(rootSize);
                return true;
            }
            code = next(code, len);
        } while (--remaining);
        do {
            if (++len <= rootBits) {
                std::memcpy(entries + filled, entries, filled * sizeof *entries);
                filled *= 2;
            }
        } while ((remaining = counts[len]) == 0);
    }
    std::uint32_t end = rootSize;
    std::uint32_t prefix = ~0u;
    std::uint32_t start = 0;
    for (;;) {
        if ((code & (rootSize - 1)) != prefix) {
            // A new subtable: as many bits as the codes of this prefix take to fill it.
            prefix = code & (rootSize - 1);
            start = end;
            int bits = len - rootBits;
            int used = remaining;
            while (used < (1 << bits)) {
                ++bits;
                used = used * 2 + counts[rootBits + bits];
            }
            end = start + (1u << bits);
            entries[prefix] = start << 16 | oddFlag | linkFlag | std::uint32_t(bits) << 8 | std::uint32_t(rootBits);
        }
        const int own = len - rootBits;
        const std::uint32_t entry = meanings[*symbol++] + (std::uint32_t(own) << 8) + std::uint32_t(own);
        for (std::uint32_t i = start + (code >> rootBits); i < end; i += 1u << own)
            entries[i] = entry;
        if (code == (1u << len) - 1) {
            table.entries.resize(end);
            return true;
        }
        code = next(code, len);
        if (--remaining == 0)
            while ((remaining = counts[++len]) == 0) {
            }
    }
}

struct FixedTables {
    DecodeTable literals;
    DecodeTable distances;
    FixedTables()
    {
        std::uint8_t lengths[288];
        for (int i = 0; i < 288; ++i)
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        buildTable(literals, lengths, 288, false, Alphabet::Literals, literalRootBits);
        std::uint8_t distanceLengths[32];
        std::memset(distanceLengths, 5, sizeof distanceLengths);
        buildTable(distances, distanceLengths, 32, false, Alphabet::Distances, distanceRootBits);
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
    std::uint32_t pendingEntry = 0; // the length or distance code whose extra bits are due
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
    // -1: wait for input, -2: no such code, else the code's entry (its code's bits consumed,
    // not its extra bits).
    std::int64_t decode(const DecodeTable& table)
    {
        if (bitCount < tableBits)
            fill();
        int len = 0;
        const std::uint32_t entry = table.lookup(bits, len);
        if (len && len <= bitCount) {
            bits >>= len;
            bitCount -= len;
            return entry;
        }
        if (!len && bitCount >= tableBits)
            return -2;
        return -1;
    }
    // The extra bits after a length or distance code.
    static int extraOf(std::uint32_t entry) { return int(entry & 0xff) - int(entry >> 8 & 15); }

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
#if defined(__SSE2__)
        // Blocks of 16 bytes in vectors: the byte sums (psadbw) and the bytes weighted by how
        // many sums each still enters (pmaddwd) build up in lanes, and so does the sum of the
        // byte sums before each block, which b gains 16 times; one reduction a chunk of 4096
        // blocks, whose totals fit 64 bits.
        const __m128i zero = _mm_setzero_si128();
        const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
        const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
        const auto total64 = [](__m128i lanes) {
            return std::uint64_t(_mm_cvtsi128_si64(lanes)) + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
        };
        while (n >= 16) {
            const std::size_t blocks = std::min<std::size_t>(n / 16, 4096);
            __m128i sums = zero, before = zero, weighted = zero;
            for (std::size_t i = 0; i < blocks; ++i, p += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                before = _mm_add_epi64(before, sums);
                sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights));
            }
            n -= blocks * 16;
            const __m128i halves = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, 0x4e));
            const std::uint64_t weightedTotal = std::uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_shuffle_epi32(halves, 0xb1))));
            const std::uint64_t bs = std::uint64_t(b) + 16 * std::uint64_t(blocks) * a + 16 * total64(before) + weightedTotal;
            a = std::uint32_t((a + total64(sums)) % 65521);
            b = std::uint32_t(bs % 65521);
        }
#endif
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
// Leaves the state for the careful path wherever that one decides (the end of the block, a
// time check, the end of the input or of the room), fails on what can never decode; answers
// whether it made any progress.
//
// The bit reader is filled with one eight-byte load to 56 bits or more, and the entry of the
// next code is looked up before the current match is copied. One turn decodes up to three
// literals (at most 11 bits each from the root), or up to two and then a length (at most 20
// bits with its extra bits), a fill, and a distance (at most 28); one more fill, and the next
// entry is read from what is left. Matches are copied in whole words that may run up to 31
// bytes past their end, into room the loop keeps free and later bytes write over.
bool Inflater::Stream::fastSymbolsLoop(std::optional<base::Error>& failure)
{
    bool progressed = false;
    for (;;) {
        if (inEnd - in < 16 || roomEnd - produced < fastSlack)
            return progressed;
        ensure(std::min(roomEnd - produced, fastSlack + 262144));
        std::uint8_t* const data = buffer.get();
        const std::size_t cap = std::min(roomEnd, capacity - overrun);
        // The bit reader, the position and the tables in locals: every byte written through
        // data may alias the stream's own members, which would be read back after each one.
        std::size_t pos = produced;
        const std::size_t posEnd = cap - fastSlack;
        const std::uint8_t* at = in;
        std::uint64_t held = bits;
        // The count of bits held is its low byte; what a whole entry takes is subtracted from
        // it, and the borrows only ever reach the bits above.
        std::uint32_t heldCount = std::uint32_t(bitCount);
        std::uint32_t symbols = symbolsSinceCheck;
        const std::uint8_t* const safeEnd = inEnd - 16;
        const std::uint32_t* const lit = literalTable->entries.data();
        const std::uint32_t* const dist = distanceTable->entries.data();
        constexpr std::uint32_t litMask = (1u << literalRootBits) - 1;
        constexpr std::uint32_t distMask = (1u << distanceRootBits) - 1;
        // A distance may reach no further back than the stream's first byte.
        const std::uint64_t reach = count - callStart;
        const auto keep = [&] {
            in = at;
            bits = held;
            bitCount = int(heldCount & 0xff);
            symbolsSinceCheck = symbols;
            produced = pos;
        };
        const auto refill = [&] {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            held |= word << (heldCount & 63);
            at += (63 - (heldCount & 0xff)) >> 3;
            heldCount |= 56;
        };
        const auto consume = [&](std::uint32_t entry) {
            held >>= entry & 0xff;
            heldCount -= entry;
        };
        // The extra bits of a length or distance entry, from the bits it was taken from.
        const auto extraBits = [](std::uint64_t from, std::uint32_t entry) {
            return std::uint32_t((from & ((std::uint64_t(1) << (entry & 0xff)) - 1)) >> (entry >> 8 & 15));
        };
        // The fill before the loop is counted like any other; the loop's turns each fill
        // twice at most, at most seven bytes on each time.
        refill();
        if (at > safeEnd || pos > posEnd || symbols >= 65536 - 4) {
            keep();
            return progressed;
        }
        std::uint32_t entry = lit[held & litMask];
        do {
            std::uint64_t before = held;
            consume(entry);
            if (entry & literalFlag) {
                data[pos++] = std::uint8_t(entry >> 16);
                ++symbols;
                entry = lit[held & litMask];
                if (entry & literalFlag) {
                    before = held;
                    consume(entry);
                    data[pos++] = std::uint8_t(entry >> 16);
                    ++symbols;
                    entry = lit[held & litMask];
                    if (entry & literalFlag) {
                        consume(entry);
                        data[pos++] = std::uint8_t(entry >> 16);
                        ++symbols;
                        entry = lit[held & litMask];
                        refill();
                        continue;
                    }
                }
                before = held;
                consume(entry);
            }
            if (entry & oddFlag) [[unlikely]] {
                if (entry & linkFlag) {
                    entry = lit[(entry >> 16) + std::uint32_t(held & ((1u << (entry >> 8 & 15)) - 1))];
                    before = held;
                    consume(entry);
                    if (entry & literalFlag) {
                        data[pos++] = std::uint8_t(entry >> 16);
                        ++symbols;
                        refill();
                        entry = lit[held & litMask];
                        continue;
                    }
                }
                if (entry & oddFlag) {
                    keep();
                    if (entry & endFlag) {
                        ++symbols;
                        symbolsSinceCheck = symbols;
                        state = final ? State::Trailer : State::BlockHeader;
                    } else {
                        failure = fail("garbled", entry & 0xff ? "a length there is none of" : "a code that is none");
                    }
                    return true;
                }
            }
            const std::uint32_t length = (entry >> 16) + extraBits(before, entry);
            ++symbols;
            progressed = true;
            refill();
            std::uint32_t dentry = dist[held & distMask];
            if (dentry & oddFlag) [[unlikely]] {
                if (dentry & linkFlag) {
                    consume(dentry);
                    dentry = dist[(dentry >> 16) + std::uint32_t(held & ((1u << (dentry >> 8 & 15)) - 1))];
                }
                if (dentry & oddFlag) {
                    keep();
                    failure = fail("garbled", dentry & 0xff ? "a distance there is none of" : "a distance code that is none");
                    return true;
                }
            }
            before = held;
            consume(dentry);
            const std::uint32_t distance = (dentry >> 16) + extraBits(before, dentry);
            if (distance > pos + reach) [[unlikely]] {
                keep();
                failure = fail("garbled", "a copy from before the stream began");
                return true;
            }
            // The next entry while the match is copied.
            entry = lit[held & litMask];
            refill();
            std::uint8_t* to = data + pos;
            const std::uint8_t* from = to - distance;
            std::uint8_t* const end = to + length;
            pos += length;
            if (distance >= 16) {
                // Whole chunks; none reads bytes it has not written yet.
                std::memcpy(to, from, 16);
                std::memcpy(to + 16, from + 16, 16);
                if (length > 32) {
                    to += 32;
                    from += 32;
                    do {
                        std::memcpy(to, from, 16);
                        std::memcpy(to + 16, from + 16, 16);
                        to += 32;
                        from += 32;
                    } while (to < end);
                }
            } else if (distance >= 8) {
                std::memcpy(to, from, 8);
                std::memcpy(to + 8, from + 8, 8);
                if (length > 16) {
                    to += 16;
                    from += 16;
                    do {
                        std::memcpy(to, from, 8);
                        to += 8;
                        from += 8;
                    } while (to < end);
                }
            } else {
                // A short period (a pixel repeated): a word of it, then the word moved on by
                // eight bytes of the period, every time.
                std::uint64_t word;
                std::memcpy(&word, from, 8);
                word = (word & periodMask[distance]) * periodTimes[distance];
                const int right = periodRight[distance], left = periodLeft[distance];
                do {
                    std::memcpy(to, &word, 8);
                    word = (word >> right) | (word << left);
                    to += 8;
                } while (to < end);
            }
        } while (at <= safeEnd && pos <= posEnd && symbols < 65536 - 4);
        // The entry looked up ahead is looked up again by whoever reads on.
        keep();
        const bool again = pos > posEnd && cap < roomEnd && at <= safeEnd && symbols < 65536 - 4;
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
            if (!buildTable(tables->codeLengths, codeLengthLengths, 19, false, Alphabet::CodeLengths, codeLengthRootBits))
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
                    const std::int64_t entry = decode(tables->codeLengths);
                    if (entry == -1)
                        return std::nullopt;
                    if (entry == -2)
                        return fail("garbled", "a code length that is none");
                    symbol = int(entry >> 16);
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
            if (!buildTable(tables->literals, lengths, hlit, true, Alphabet::Literals, literalRootBits))
                return fail("garbled", "a deflate block whose lengths make no code");
            if (!charge(tableCost(lengths + hlit, hdist)))
                return tooCostly();
            if (!buildTable(tables->distances, lengths + hlit, hdist, true, Alphabet::Distances, distanceRootBits))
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
                const std::int64_t decoded = decode(*literalTable);
                if (decoded < 0) {
                    --symbolsSinceCheck;
                    if (decoded == -1)
                        return std::nullopt;
                    return fail("garbled", "a code that is none");
                }
                const std::uint32_t entry = std::uint32_t(decoded);
                if (entry & literalFlag) {
                    std::uint8_t* at = room(1);
                    if (!at)
                        return noRoom();
                    *at = std::uint8_t(entry >> 16);
                    if (inEnd - in >= 16 && roomEnd - produced >= fastSlack && symbolsSinceCheck < 65536 - 4)
                        break; // back to the fast path
                    continue;
                }
                if (entry & endFlag) {
                    state = final ? State::Trailer : State::BlockHeader;
                    break;
                }
                if (entry & oddFlag)
                    return fail("garbled", "a length there is none of");
                pendingEntry = entry;
                state = State::LengthExtra;
                break;
            }
            break;
        }
        case State::LengthExtra: {
            const int extra = extraOf(pendingEntry);
            if (!need(extra))
                return std::nullopt;
            matchLength = int(pendingEntry >> 16) + int(take(extra));
            state = State::DistanceCode;
            [[fallthrough]];
        }
        case State::DistanceCode: {
            const std::int64_t decoded = decode(*distanceTable);
            if (decoded == -1)
                return std::nullopt;
            if (decoded == -2)
                return fail("garbled", "a distance code that is none");
            if (decoded & oddFlag)
                return fail("garbled", "a distance there is none of");
            pendingEntry = std::uint32_t(decoded);
            state = State::DistanceExtra;
            [[fallthrough]];
        }
        case State::DistanceExtra: {
            const int extra = extraOf(pendingEntry);
            if (!need(extra))
                return std::nullopt;
            const std::uint32_t distance = (pendingEntry >> 16) + take(extra);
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
