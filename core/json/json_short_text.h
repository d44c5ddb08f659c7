#pragma once

#include <QString>
#include <QStringView>

class QJsonValue;

namespace zorv::core::json {

struct Value;

// The one-line display text of a device's string or number, shared by the readers of every
// driver. Free functions without state, safe on any thread.

// A number as a display text: whole numbers below 9e15 in size without a fraction, others
// with 12 significant digits.
QString numberText(double number);

// At most `limit` UTF-16 units of `whole` on one line: separators, controls, format,
// private-use and unassigned characters become spaces, runs of white space one space, the
// ends trimmed; a cut never splits a surrogate pair. Looks at no more than 8 x limit units.
QString displayLine(QStringView whole, int limit);

// displayLine of a string, or of a number's numberText; empty for any other kind.
QString shortText(const Value& value, int limit);

} // namespace zorv::core::json

namespace zorv::core {

// The same line of display text from a Qt JSON value: a string or a number; empty for anything
// else.
QString jsonShortText(const QJsonValue& value, int limit);

// A bool's value, a number not 0, a string, array or object not empty.
bool jsonTruthy(const QJsonValue& value);

} // namespace zorv::core
