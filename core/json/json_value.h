#pragma once

#include "base/result.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// The reader of JSON that comes from outside the program: device messages, the update
// feed, wall files, server answers. It is strict (exact UTF-8, paired surrogates, no
// trailing commas) and bounded, so that no input can make it use unbounded memory or
// recursion. A failed read answers an Error whose code tells why ("json:not_json",
// "json:too_many", "json:too_deep", "json:not_a_number", "json:half_a_character",
// "json:not_utf8") and whose message is always "This is not a text of JSON.".
namespace zorv::core::json {

// More values than this in one text (the outer value, each element, each member's value;
// keys do not count) is "json:too_many".
inline constexpr int maxValues = 250000;
// An array or object at this depth or deeper is "json:too_deep" (the outer value has
// depth 0), so at most this many containers nest.
inline constexpr int maxDepth = 32;
// A number whose text (sign included) is longer is "json:not_a_number".
inline constexpr int maxNumberText = 64;

enum class Kind : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct Member;

// One value and everything under it. Only the fields of its kind are meaningful; the
// others keep their defaults.
struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    // For a Number: its text had neither a fraction nor an exponent.
    bool integral = false;
    double number = 0;
    QString text;
    std::vector<Value> items;
    // In the order of the text, duplicate keys kept.
    std::vector<Member> members;

    // The value of the LAST member whose key is exactly `key` (UTF-16 unit by unit); null
    // when there is none or this is not an object.
    const Value* find(QStringView key) const;
};

struct Member {
    QString key;
    Value value;
};

// Reads the whole text as one JSON value. Keeps nothing of the input after it returns.
base::Result<Value> read(QByteArrayView text);

// The number of code points in `bytes` when they are strict UTF-8 (no overlong forms,
// encoded surrogates or code points past U+10FFFF; control bytes count one each), nothing
// when they are not.
std::optional<qsizetype> utf8Length(QByteArrayView bytes);

} // namespace zorv::core::json
