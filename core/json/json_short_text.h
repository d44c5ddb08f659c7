#pragma once

#include <QString>

class QJsonValue;

namespace zorv::core {

// One line of display text of at most `limit` UTF-16 units from a string or a number; empty
// for anything else. Looks at no more than 8 x limit units of the device's text.
QString jsonShortText(const QJsonValue& value, int limit);

} // namespace zorv::core
