#pragma once

#include <QString>
#include <QStringView>

namespace zorv::core {

// The number by which this program tells JetKVMs apart, from the "deviceId" a JetKVM gives
// for itself (trimmed): "jetkvm:" and the id in lower case when that is 16 to 64 hexadecimal
// digits, else "jetkvm:" and the SHA-256 of its UTF-8 in hexadecimal. An empty id (or one
// longer than 256 characters) gives no number: an empty text.
QString jetKvmNumberOf(QStringView deviceId);

} // namespace zorv::core
