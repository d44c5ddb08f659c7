#include "core/wallfile/json_writer.h"

#include "base/wipe.h"

#include <algorithm>
#include <charconv>

namespace zorv::core::exchange {

namespace {

// What a writer holds before it first grows: a wall of a few devices fits.
constexpr qint64 firstBlock = 16384;

} // namespace

JsonWriter::JsonWriter(qint64 room, bool spread)
    : room(std::max<qint64>(room, 0))
    , buffer(std::min(this->room, firstBlock))
    , spread(spread)
{
    overflow = buffer.capacity() < std::min(this->room, firstBlock);
}

bool JsonWriter::makeRoom(qint64 wanted)
{
    if (wanted > room)
        return false;
    const qint64 capacity = std::min(room, std::max(wanted, 2 * buffer.capacity()));
    base::WipedBytes larger(capacity);
    if (larger.capacity() < capacity)
        return false;
    larger.append(buffer.view());
    buffer = std::move(larger); // the block left behind is zeroed as it goes
    return true;
}

void JsonWriter::put(QByteArrayView text)
{
    if (buffer.capacity() - buffer.used() < text.size() && !makeRoom(buffer.used() + text.size())) {
        overflow = true;
        return;
    }
    buffer.append(text);
}

void JsonWriter::raw(QByteArrayView text) { put(text); }

void JsonWriter::beforeValue()
{
    if (afterName) {
        afterName = false;
        return;
    }
    if (counts.empty())
        return;
    if (counts.back()++ > 0)
        put(",");
    if (spread) {
        put("\n");
        for (size_t level = 0; level < counts.size(); ++level)
            put("  ");
    }
}

void JsonWriter::open(char bracket)
{
    beforeValue();
    put(QByteArrayView(&bracket, 1));
    counts.push_back(0);
}

void JsonWriter::close(char bracket)
{
    const int count = counts.empty() ? 0 : counts.back();
    if (!counts.empty())
        counts.pop_back();
    if (spread && count > 0) {
        put("\n");
        for (size_t level = 0; level < counts.size(); ++level)
            put("  ");
    }
    put(QByteArrayView(&bracket, 1));
}

void JsonWriter::openObject() { open('{'); }
void JsonWriter::closeObject() { close('}'); }
void JsonWriter::openArray() { open('['); }
void JsonWriter::closeArray() { close(']'); }

void JsonWriter::name(QStringView key)
{
    string(key);
    put(spread ? QByteArrayView(": ") : QByteArrayView(":"));
    afterName = true;
}

void JsonWriter::string(QStringView text)
{
    beforeValue();
    // Escapes are written in runs through a small stack block, so nothing of a secret text
    // passes through memory that is not wiped.
    char chunk[256];
    int used = 0;
    const auto flush = [&] {
        put(QByteArrayView(chunk, used));
        base::wipe(chunk, sizeof chunk);
        used = 0;
    };
    chunk[used++] = '"';
    static const char hex[] = "0123456789abcdef";
    for (const QChar c : text) {
        if (used > int(sizeof chunk) - 8)
            flush();
        const char16_t u = c.unicode();
        switch (u) {
        case '"': chunk[used++] = '\\'; chunk[used++] = '"'; continue;
        case '\\': chunk[used++] = '\\'; chunk[used++] = '\\'; continue;
        case '\b': chunk[used++] = '\\'; chunk[used++] = 'b'; continue;
        case '\t': chunk[used++] = '\\'; chunk[used++] = 't'; continue;
        case '\n': chunk[used++] = '\\'; chunk[used++] = 'n'; continue;
        case '\f': chunk[used++] = '\\'; chunk[used++] = 'f'; continue;
        case '\r': chunk[used++] = '\\'; chunk[used++] = 'r'; continue;
        default: break;
        }
        if (u >= 0x20 && u <= 0x7E) {
            chunk[used++] = char(u);
        } else {
            chunk[used++] = '\\';
            chunk[used++] = 'u';
            chunk[used++] = hex[(u >> 12) & 15];
            chunk[used++] = hex[(u >> 8) & 15];
            chunk[used++] = hex[(u >> 4) & 15];
            chunk[used++] = hex[u & 15];
        }
    }
    chunk[used++] = '"';
    flush();
}

void JsonWriter::plain(QByteArrayView text)
{
    beforeValue();
    put("\"");
    put(text);
    put("\"");
}

void JsonWriter::integer(std::int64_t value)
{
    beforeValue();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    put(QByteArrayView(digits, end - digits));
}

void JsonWriter::decimal(double value)
{
    beforeValue();
    char digits[40];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const QByteArrayView text(digits, end - digits);
    put(text);
    if (!text.contains('.') && !text.contains('e'))
        put(".0");
}

void JsonWriter::boolean(bool value)
{
    beforeValue();
    put(value ? QByteArrayView("true") : QByteArrayView("false"));
}

void JsonWriter::null()
{
    beforeValue();
    put("null");
}

} // namespace zorv::core::exchange
