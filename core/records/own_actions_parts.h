#pragma once

#include "base/result.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zorv::core {

class SecretStore;
struct OwnAction;

// The texts of saved text actions in the secret store: "action:" id ":" letter and chunk
// number, each chunk a three-line header and up to 2500 bytes of the text's UTF-8.
namespace savedtext {

// Keeps the text under the letter ("a" or "b") with a new stamp; answers the text key
// (letter ":" stamp). On failure no entry of that letter is left.
base::Result<QString> keep(SecretStore& secrets, const QString& id, QChar letter, QByteArrayView utf8);
// Forgets the four entries of a letter, whether they exist or not.
void forgetLetter(SecretStore& secrets, const QString& id, QChar letter);
// The text the entry's text key names; nothing when any chunk is missing, damaged, of another
// id or stamp, or the bytes are not a text of 1 to 2000 characters in strict UTF-8.
std::optional<QString> read(SecretStore& secrets, const OwnAction& action);

} // namespace savedtext

// Code points: UTF-16 units less the low halves of surrogate pairs.
qsizetype codePointsOf(QStringView text);

} // namespace zorv::core
