#pragma once

#include "core/json/json_value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace zorv::core::exchange {

// Characters as code points: a surrogate pair counts once.
qsizetype characters(QStringView text);

// A JSON string trimmed, passed through the one-line rule, trimmed again, and taken when it has
// at most `most` characters.
std::optional<QString> readLine(const json::Value& value, qsizetype most);
// The default when the member is absent, else readLine.
std::optional<QString> readLineOr(const json::Value* value, qsizetype most, const QString& fallback);

// A copy in a buffer of its own, so that zeroing the text it came from leaves the copy whole.
QString ownCopy(const QString& text);

// Zeroes every text and key of the value in place (texts shared with others are left alone).
void wipeStrings(json::Value& value);

// A sentence of the wall files, translated in their context.
QString words(const char* text);

} // namespace zorv::core::exchange
