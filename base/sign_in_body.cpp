#include "base/sign_in_body.h"

#include "base/utf16_walk.h"

#include <QByteArray>

namespace zorv::base {

namespace {

// The two passes share one description of the body: a counting sink measures it, a writing
// sink then fills an array of exactly that size.
struct Counter {
    qsizetype size = 0;
    void operator()(char) { ++size; }
};

struct Writer {
    char* at;
    void operator()(char byte) { *at++ = byte; }
};

template <typename Put>
void putHex(unsigned value, int digits, const char* table, Put& put)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        put(table[(value >> shift) & 0xF]);
}

template <typename Put>
void putJsonAscii(unsigned char byte, Put& put)
{
    static const char lower[] = "0123456789abcdef";
    switch (byte) {
    case 0x08: put('\\'); put('b'); return;
    case 0x09: put('\\'); put('t'); return;
    case 0x0A: put('\\'); put('n'); return;
    case 0x0C: put('\\'); put('f'); return;
    case 0x0D: put('\\'); put('r'); return;
    case '"': put('\\'); put('"'); return;
    case '\\': put('\\'); put('\\'); return;
    default:
        if (byte < 0x20) {
            put('\\'); put('u'); put('0'); put('0');
            putHex(byte, 2, lower, put);
        } else {
            put(char(byte));
        }
    }
}

template <typename Put>
void putJson(std::span<const BodyField> fields, Put& put)
{
    static const char lower[] = "0123456789abcdef";
    put('{');
    bool first = true;
    for (const BodyField& field : fields) {
        if (!first)
            put(',');
        first = false;
        put('"');
        for (char byte : field.name)
            putJsonAscii(static_cast<unsigned char>(byte), put);
        put('"'); put(':'); put('"');
        utf16::walk(
            field.value,
            [&](char32_t point) {
                if (point < 0x80)
                    putJsonAscii(static_cast<unsigned char>(point), put);
                else
                    utf16::putUtf8(point, put);
            },
            [&](char16_t unit) {
                put('\\'); put('u');
                putHex(unit, 4, lower, put);
            });
        put('"');
    }
    put('}');
}

bool keptInForm(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
        || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_'
        || byte == '~';
}

template <typename Put>
void putForm(std::span<const BodyField> fields, Put& put)
{
    static const char upper[] = "0123456789ABCDEF";
    auto encoded = [&](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        if (keptInForm(value)) {
            put(byte);
        } else {
            put('%');
            putHex(value, 2, upper, put);
        }
    };
    bool first = true;
    for (const BodyField& field : fields) {
        if (!first)
            put('&');
        first = false;
        for (char byte : field.name)
            put(byte);
        put('=');
        utf16::walk(
            field.value, [&](char32_t point) { utf16::putUtf8(point, encoded); },
            [](char16_t) {});
    }
}

template <typename Describe>
QByteArray exactly(Describe describe)
{
    Counter counter;
    describe(counter);
    QByteArray body(counter.size, Qt::Uninitialized);
    Writer writer{body.data()};
    describe(writer);
    Q_ASSERT(writer.at == body.data() + body.size());
    return body;
}

} // namespace

QByteArray jsonBody(std::span<const BodyField> fields)
{
    return exactly([&](auto& put) { putJson(fields, put); });
}

QByteArray jsonBody(std::initializer_list<BodyField> fields)
{
    return jsonBody(std::span<const BodyField>(fields.begin(), fields.size()));
}

QByteArray formBody(std::span<const BodyField> fields)
{
    return exactly([&](auto& put) { putForm(fields, put); });
}

QByteArray formBody(std::initializer_list<BodyField> fields)
{
    return formBody(std::span<const BodyField>(fields.begin(), fields.size()));
}

} // namespace zorv::base
