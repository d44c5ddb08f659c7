#include "base/wipe.h"
#include "core/json/json_utf8.h"
#include "core/json/json_value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <memory>
#include <string_view>

namespace zorv::core::json {

namespace {

using bytes::Byte;

constexpr const char* notJson = "json:not_json";
constexpr const char* tooMany = "json:too_many";
constexpr const char* tooDeep = "json:too_deep";
constexpr const char* notANumber = "json:not_a_number";
constexpr const char* halfACharacter = "json:half_a_character";
constexpr const char* notUtf8 = "json:not_utf8";
constexpr const char* message = "This is not a text of JSON.";

// Integers of up to this many digits are below 2^53 and so exact in a double without the
// general conversion.
constexpr int exactDigits = 15;

bool isDigit(Byte c) { return c >= '0' && c <= '9'; }

int hexDigit(Byte c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const Byte lower = c | 0x20;
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// The UTF-16 units of a string that needs decoding, gathered here and copied once into its
// QString. Reused for every such string of a text, so it grows only to the longest one. A text
// may hold secrets (a wall file's passwords), so every block is zeroed before it is freed: the
// smaller one as a larger takes its place, the last when the reader ends.
class Units {
public:
    Units() = default;
    ~Units() { release(); }
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

    void clear() { used = 0; }
    // Room for n more units, to be filled and then kept with grow(n).
    char16_t* room(qsizetype n)
    {
        if (used + n > capacity)
            enlarge(used + n);
        return units.get() + used;
    }
    void grow(qsizetype n) { used += n; }
    void add(char16_t unit)
    {
        *room(1) = unit;
        ++used;
    }
    void addAscii(const Byte* from, const Byte* to)
    {
        const auto n = to - from;
        char16_t* out = room(n);
        used += n;
        // Eight at a time through local arrays, which the compiler widens in a few vector
        // instructions (it cannot see that `out` and `from` never overlap).
        for (; to - from >= 8; from += 8, out += 8) {
            Byte narrow[8];
            char16_t wide[8];
            std::memcpy(narrow, from, 8);
            for (int i = 0; i < 8; ++i)
                wide[i] = narrow[i];
            std::memcpy(out, wide, sizeof wide);
        }
        while (from < to)
            *out++ = *from++;
    }
    QString text() const { return QString(reinterpret_cast<const QChar*>(units.get()), used); }

private:
    void enlarge(qsizetype needed)
    {
        const qsizetype next = std::max<qsizetype>(needed, std::max<qsizetype>(64, capacity * 2));
        auto larger = std::make_unique_for_overwrite<char16_t[]>(next);
        std::copy_n(units.get(), used, larger.get());
        release();
        units = std::move(larger);
        capacity = next;
    }

    void release()
    {
        base::wipe(units.get(), capacity * qint64(sizeof(char16_t)));
        units.reset();
    }

    std::unique_ptr<char16_t[]> units;
    qsizetype used = 0;
    qsizetype capacity = 0;
};

// Keys repeat from record to record. A short plain key is looked up here by its bytes, and
// a hit hands out the QString made before (shared, not allocated again).
class KeyCache {
public:
    static constexpr qsizetype longest = 32;

    // `readable` bytes may be read from `from` on (the key's own and what follows it).
    QString take(const Byte* from, qsizetype size, qsizetype readable)
    {
        if (size > longest)
            return QString::fromLatin1(reinterpret_cast<const char*>(from), size);
        // The first and the last eight bytes and the length pick the slot.
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        if (size >= 8) {
            head = bytes::word::load(from);
            tail = bytes::word::load(from + size - 8);
        } else if (readable >= 8) {
            // One load and a mask: a copy of `size` bytes would cost more than the lookup.
            head = bytes::word::load(from) & ((std::uint64_t(1) << (8 * size)) - 1);
        } else {
            std::memcpy(&head, from, std::size_t(size));
        }
        const std::uint64_t hash = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ std::uint64_t(size);
        Slot& slot = slots[(hash >> 40) % slots.size()];
        if (slot.size != size || !slot.bytes || std::memcmp(slot.bytes, from, std::size_t(size)) != 0) {
            slot.bytes = from;
            slot.size = size;
            slot.text = QString::fromLatin1(reinterpret_cast<const char*>(from), size);
        }
        return slot.text;
    }

private:
    struct Slot {
        const Byte* bytes = nullptr;
        qsizetype size = 0;
        QString text;
    };
    std::array<Slot, 64> slots;
};

// One read: a cursor over the bytes, the count of values, the first failure, and scratch
// space reused across the text.
class Reader {
public:
    Reader(const Byte* begin, const Byte* end) : p(begin), end(end), large(end - begin >= largeText) {}

    bool readText(Value& out)
    {
        if (!readValue(out, 0))
            return false;
        skipSpace();
        return p == end || fail(notJson);
    }

    const char* failure = nullptr;

private:
    bool fail(const char* code)
    {
        if (!failure)
            failure = code;
        return false;
    }

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool readValue(Value& out, int depth)
    {
        skipSpace();
        if (p == end)
            return fail(notJson);
        if (++count > maxValues)
            return fail(tooMany);
        switch (*p) {
        case '[':
            return depth >= maxDepth ? fail(tooDeep) : readArray(out, depth);
        case '{':
            return depth >= maxDepth ? fail(tooDeep) : readObject(out, depth);
        case '"':
            ++p;
            out.kind = Kind::String;
            return readString(out.text, false);
        case 't':
            out.kind = Kind::Bool;
            out.boolean = true;
            return readWord("true");
        case 'f':
            out.kind = Kind::Bool;
            return readWord("false");
        case 'n':
            return readWord("null");
        default:
            if (*p == '-' || isDigit(*p))
                return readNumber(out);
            return fail(notJson);
        }
    }

    bool readWord(std::string_view word)
    {
        if (std::size_t(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0)
            return fail(notJson);
        p += word.size();
        return true;
    }

    // An array's elements and an object's members gather on the scratch stack of their
    // container's depth, then move into a vector of exactly their number.
    bool readArray(Value& out, int depth)
    {
        out.kind = Kind::Array;
        auto& items = level(depth).items;
        for (bool more = open(']'); more;)
            if (!readValue(push(items), depth + 1) || !next(']', more))
                return false;
        settle(items, out.items);
        return true;
    }

    bool readObject(Value& out, int depth)
    {
        out.kind = Kind::Object;
        auto& members = level(depth).members;
        for (bool more = open('}'); more;) {
            skipSpace();
            if (p == end || *p != '"')
                return fail(notJson);
            ++p;
            Member& member = push(members);
            if (!readString(member.key, true))
                return false;
            skipSpace();
            if (p == end || *p != ':')
                return fail(notJson);
            ++p;
            if (!readValue(member.value, depth + 1) || !next('}', more))
                return false;
        }
        settle(members, out.members);
        return true;
    }

    // At "[" or "{": answers whether anything comes before the closer, taking an empty
    // container's closer.
    bool open(Byte closer)
    {
        ++p;
        skipSpace();
        if (p < end && *p == closer) {
            ++p;
            return false;
        }
        return true;
    }

    // After an element or a member: the closer ends the container, a comma goes on.
    bool next(Byte closer, bool& more)
    {
        skipSpace();
        if (p == end || (*p != closer && *p != ','))
            return fail(notJson);
        more = *p++ == ',';
        return true;
    }

    // The scratch stacks of the containers open at one depth.
    struct Level {
        std::vector<Value> items;
        std::vector<Member> members;
    };

    Level& level(int depth)
    {
        if (levels.empty())
            levels.reserve(maxDepth);
        if (depth == int(levels.size())) // depths are reached one at a time
            levels.emplace_back();
        return levels[depth];
    }

    bool sharingKeys()
    {
        if (large && !keys)
            keys = std::make_unique<KeyCache>();
        return large;
    }

    // The scratch stacks start with room for a typical record, so that small texts do not
    // grow them one element at a time.
    template <typename T>
    static T& push(std::vector<T>& scratch)
    {
        if (scratch.capacity() == 0)
            scratch.reserve(8);
        return scratch.emplace_back();
    }

    template <typename T>
    static void settle(std::vector<T>& scratch, std::vector<T>& kept)
    {
        kept.assign(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
        scratch.clear();
    }

    bool readNumber(Value& out)
    {
        const Byte* const start = p;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        if (p == end || !isDigit(*p))
            return fail(notJson);
        std::uint64_t whole = 0;
        if (*p == '0') {
            ++p;
        } else {
            const Byte* const digits = p;
            while (p < end && isDigit(*p)) {
                // Wraps harmlessly past 19 digits: such a number goes to the general conversion.
                whole = whole * 10 + (*p - '0');
                ++p;
            }
            if (p - digits > exactDigits)
                whole = ~std::uint64_t(0);
        }
        bool integral = true;
        if (p < end && *p == '.') {
            ++p;
            if (!skipDigits())
                return fail(notJson);
            integral = false;
        }
        if (p < end && (*p | 0x20) == 'e') {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (!skipDigits())
                return fail(notJson);
            integral = false;
        }
        if (p - start > maxNumberText)
            return fail(notANumber);
        out.kind = Kind::Number;
        out.integral = integral;
        if (integral && whole < (std::uint64_t(1) << 53)) {
            const double magnitude = double(whole);
            out.number = negative ? -magnitude : magnitude;
            return true;
        }
        double number = 0;
        const auto* const first = reinterpret_cast<const char*>(start);
        const auto* const last = reinterpret_cast<const char*>(p);
        const auto [stop, problem] = std::from_chars(first, last, number, std::chars_format::general);
        if (problem != std::errc() || stop != last || !std::isfinite(number))
            return fail(notANumber);
        out.number = number;
        return true;
    }

    bool skipDigits()
    {
        if (p == end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
        return true;
    }

    // After the opening quotation mark. A string of plain ASCII only, the common case,
    // becomes its QString straight from the input; anything else is decoded into `units`.
    bool readString(QString& out, bool isKey)
    {
        const Byte* const start = p;
        p = bytes::skipPlainText(p, end);
        if (p < end && *p == '"') {
            const auto size = p - start;
            ++p;
            out = isKey && sharingKeys() ? keys->take(start, size, end - start)
                                     : QString::fromLatin1(reinterpret_cast<const char*>(start), size);
            return true;
        }
        units.clear();
        units.addAscii(start, p);
        for (;;) {
            if (p == end)
                return fail(notJson);
            const Byte c = *p;
            if (c == '"')
                break;
            if (c == '\\') {
                if (!readEscape())
                    return false;
            } else if (c >= 0x80) {
                if (!readSequence())
                    return false;
            } else {
                return fail(notJson); // a raw control character
            }
            const Byte* const run = p;
            p = bytes::skipPlainText(p, end);
            units.addAscii(run, p);
        }
        ++p;
        out = units.text();
        return true;
    }

    bool readSequence()
    {
        char32_t point;
        const int length = bytes::decodeSequence(p, end, point);
        if (length == 0)
            return fail(notUtf8);
        p += length;
        if (point < 0x10000) {
            units.add(char16_t(point));
        } else {
            char16_t* out = units.room(2);
            out[0] = char16_t(0xD7C0 + (point >> 10));
            out[1] = char16_t(0xDC00 + (point & 0x3FF));
            units.grow(2);
        }
        return true;
    }

    // At a backslash.
    bool readEscape()
    {
        ++p;
        if (p == end)
            return fail(notJson);
        const Byte c = *p++;
        if (c != 'u') {
            // The escapes of one character, and the characters they stand for.
            constexpr std::string_view written = "\"\\/bfnrt";
            constexpr std::string_view meant = "\"\\/\b\f\n\r\t";
            const auto at = written.find(char(c));
            if (at == std::string_view::npos)
                return fail(notJson);
            units.add(char16_t(meant[at]));
            return true;
        }
        char16_t unit;
        if (!readHex(unit))
            return fail(notJson);
        if (unit < 0xD800 || unit > 0xDFFF) {
            units.add(unit);
            return true;
        }
        if (unit >= 0xDC00)
            return fail(halfACharacter);
        if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
            return fail(halfACharacter);
        p += 2;
        char16_t low;
        if (!readHex(low))
            return fail(notJson);
        if (low < 0xDC00 || low > 0xDFFF)
            return fail(halfACharacter);
        units.add(unit);
        units.add(low);
        return true;
    }

    bool readHex(char16_t& unit)
    {
        if (end - p < 4)
            return false;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(p[i]);
            if (digit < 0)
                return false;
            value = value << 4 | unsigned(digit);
        }
        p += 4;
        unit = char16_t(value);
        return true;
    }

    const Byte* p;
    const Byte* const end;
    int count = 0;
    // Made as the first container reaches each depth; room for all depths is reserved at
    // once, so references into it stay valid while deeper containers are read.
    std::vector<Level> levels;
    Units units;
    // Only a large text is likely to repeat its keys enough to pay for the cache.
    static constexpr qsizetype largeText = 4096;
    const bool large;
    std::unique_ptr<KeyCache> keys;
};

} // namespace

base::Result<Value> read(QByteArrayView text)
{
    const auto* const begin = reinterpret_cast<const Byte*>(text.data());
    Reader reader(begin, begin + text.size());
    Value value;
    if (!reader.readText(value))
        return base::Error(reader.failure ? reader.failure : notJson, message);
    return value;
}

} // namespace zorv::core::json
