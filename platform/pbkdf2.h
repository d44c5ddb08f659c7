#pragma once

#include <QByteArrayView>

namespace zorv::platform {

// PBKDF2 with HMAC-SHA256 (RFC 8018) into length bytes at out. An empty password or salt is
// valid. False when the system's cryptography fails; out is then left undefined.
bool pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, char* out,
                  qint64 length);

} // namespace zorv::platform
