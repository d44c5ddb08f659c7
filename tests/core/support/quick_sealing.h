#pragma once

#include "core/wallfile/wall_file.h"

#include <QCryptographicHash>

#include <algorithm>

namespace zorv::test {

// A wall file's sealing whose key is a quick digest of passphrase and salt in place of scrypt,
// for tests that seal and open many files.
inline core::exchange::Sealing quickSealing()
{
    return core::exchange::Sealing{core::scrypt::Cost{1024, 1, 1},
        [](QByteArrayView phrase, QByteArrayView salt, const core::scrypt::Cost&,
            std::stop_token) -> base::Result<core::SecretKey> {
            const QByteArray digest = QCryptographicHash::hash(QByteArray(phrase.toByteArray() + salt.toByteArray()),
                QCryptographicHash::Sha256);
            core::SecretKey key;
            std::copy_n(digest.constData(), core::SecretKey::size, key.bytes.data());
            return key;
        }};
}

} // namespace zorv::test
