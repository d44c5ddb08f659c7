// The JSON reader over arbitrary bytes. Besides not crashing, a text that reads must be
// strict UTF-8 as a whole, stay within the bounds on values and nesting, and read back to
// the same tree after being written out again.
#include "core/json/json_value.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using zorv::core::json::Kind;
using zorv::core::json::Value;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Shape {
    int values = 0;
    int nesting = 0; // the most containers on one path down
};

Shape shapeOf(const Value& value)
{
    Shape shape{1, 0};
    const auto take = [&](const Value& child) {
        const Shape inner = shapeOf(child);
        shape.values += inner.values;
        shape.nesting = std::max(shape.nesting, inner.nesting);
    };
    for (const Value& item : value.items)
        take(item);
    for (const auto& member : value.members)
        take(member.value);
    if (value.kind == Kind::Array || value.kind == Kind::Object)
        ++shape.nesting;
    return shape;
}

void writeString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == '"' || unit == '\\') {
            out += '\\';
            out += char(unit);
        } else if (unit < 0x20 || (unit >= 0xD800 && unit <= 0xDFFF)) {
            // Surrogates come in pairs here, so writing each as its escape keeps them paired.
            out += "\\u" + QByteArray::number(unit, 16).rightJustified(4, '0');
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
}

void write(QByteArray& out, const Value& value)
{
    switch (value.kind) {
    case Kind::Null:
        out += "null";
        break;
    case Kind::Bool:
        out += value.boolean ? "true" : "false";
        break;
    case Kind::Number:
        // QByteArray::number drops the sign of a negative zero.
        out += value.number == 0 && std::signbit(value.number) ? QByteArray("-0")
                                                               : QByteArray::number(value.number, 'g', 17);
        break;
    case Kind::String:
        writeString(out, value.text);
        break;
    case Kind::Array:
        out += '[';
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            if (i)
                out += ',';
            write(out, value.items[i]);
        }
        out += ']';
        break;
    case Kind::Object:
        out += '{';
        for (std::size_t i = 0; i < value.members.size(); ++i) {
            if (i)
                out += ',';
            writeString(out, value.members[i].key);
            out += ':';
            write(out, value.members[i].value);
        }
        out += '}';
        break;
    }
}

bool same(const Value& a, const Value& b)
{
    if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text)
        return false;
    if (a.kind == Kind::Number && std::memcmp(&a.number, &b.number, sizeof a.number) != 0)
        return false;
    if (a.items.size() != b.items.size() || a.members.size() != b.members.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same(a.items[i], b.items[i]))
            return false;
    for (std::size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].key != b.members[i].key || !same(a.members[i].value, b.members[i].value))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView text(data, qsizetype(size));
    const auto first = zorv::core::json::read(text);
    const auto length = zorv::core::json::utf8Length(text);
    if (!first.ok()) {
        check(first.error().code.rfind("json:", 0) == 0);
        check(first.error().message == "This is not a text of JSON.");
        return 0;
    }
    // Outside strings only ASCII is taken, inside them only strict UTF-8.
    check(length.has_value());
    const Shape shape = shapeOf(*first);
    check(shape.values <= zorv::core::json::maxValues);
    check(shape.nesting <= zorv::core::json::maxDepth);

    QByteArray again;
    write(again, *first);
    const auto second = zorv::core::json::read(again);
    check(second.ok());
    check(same(*first, *second));

    // Copies of the text in one array large enough for the reader to share repeated keys:
    // each copy must still read as the text alone.
    const int copies = 4096 / int(size) + 2;
    if (shape.nesting < zorv::core::json::maxDepth && shape.values * copies < zorv::core::json::maxValues) {
        QByteArray many = "[";
        for (int i = 0; i < copies; ++i) {
            if (i)
                many += ',';
            many += text;
        }
        many += ']';
        const auto wrapped = zorv::core::json::read(many);
        check(wrapped.ok() && wrapped->items.size() == std::size_t(copies));
        for (const Value& copy : wrapped->items)
            check(same(copy, *first));
    }
    return 0;
}
