#pragma once

#include "base/result.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace zorv::core {

// The one-line rule for a short text: a tab becomes a space; zero-width space, word joiner
// and byte order mark are dropped; a lone surrogate half, a control character, a line or
// paragraph separator or a direction embedding, override or isolate gives no result.
std::optional<QString> lineOfText(QStringView text);

// Trims the white space that every text rule of the program trims (Unicode White_Space and
// the information separators U+001C to U+001F) from both ends.
QString trimmedText(QStringView text);

// No lone surrogate half anywhere in the text.
bool isWholeUtf16(QStringView text);

// A name as a sentence shows it: between double quotes, trimmed, with direction marks left
// out and quote-like characters turned into one apostrophe. Empty when the name has more
// than 80 characters, is not one line, or has nothing visible; callers then say something else.
QString quotedName(QStringView name);

// A device's own number: 2 to 12 lower-case letters (not "own" or "cert"), a colon, then 16
// to 64 digits 0-9 or a-f.
bool isDeviceNumber(QStringView text);

// The rule of one typed text field.
struct FieldRule {
    QString field;         // the field word in messages, plain ASCII
    int limit = 0;         // UTF-16 units at most
    bool collapse = false; // inner runs of white space become one space
    bool required = false; // an empty result is refused
};

// A typed field cleaned by the one-line rule and trimmed (collapsed when the rule says so);
// refusals are "invalid" with the field word in front of the reason.
base::Result<QString> checkedField(const QString& text, const FieldRule& rule);

// The name of a KVM: 80 units, may be empty.
base::Result<QString> checkedName(const QString& text);
// A user name: 64 units; left empty it is "admin".
base::Result<QString> checkedUser(const QString& text);
// A group: 40 units, inner white space collapsed, may be empty.
base::Result<QString> checkedGroup(const QString& text);
// A password is refused only when longer than 256 units; nothing of it is changed.
std::optional<base::Error> checkedPassword(const QString& text);

// A one-line field of `limit` UTF-16 units at most, cleaned by the one-line rule and trimmed;
// refusals are "invalid" with the field word in front of the reason. An empty result is refused.
base::Result<QString> checkedText(const QString& text, const QString& field, int limit);

} // namespace zorv::core
