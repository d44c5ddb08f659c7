#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

namespace zorv::core {

// Standard base64 with "=" padding read strictly: a length that is a multiple of 4, only
// A-Z a-z 0-9 + / before the padding, "=" only in the third and fourth place of the last group
// with nothing after it, and the bits the padding leaves over zero. Nothing when the text
// breaks a rule or decodes to more than mostBytes.
std::optional<QByteArray> strictBase64(QStringView text, qsizetype mostBytes);

} // namespace zorv::core
