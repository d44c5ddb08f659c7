#pragma once

#include "base/result.h"
#include "base/wiped_bytes.h"

#include <QByteArrayView>

#include <array>

class QByteArray;

namespace zorv::core {

// A 256-bit AES-GCM key, held inside the object. A new key is all zero; it is filled by
// writing bytes directly (a key derivation, randomBytes, or a kept copy of 32 bytes). Moving
// leaves the source zeroed, and every key zeroes its bytes when it ends, wherever it lives.
// No comparison and no text form. One thread at a time may fill a key; seal and open only
// read it and may run on several threads at once.
class SecretKey {
public:
    static constexpr qsizetype size = 32;
    // Sizes above this are refused for the plain text and the associated data (64 MiB).
    static constexpr qint64 mostBytes = 64 * 1024 * 1024;

    SecretKey() = default;
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    ~SecretKey();

    QByteArrayView view() const { return QByteArrayView(bytes.data(), size); }

    // AES-256-GCM with a 12-byte nonce: the cipher text (as long as plain) followed by the
    // 16-byte tag. Every refusal or failure is "devozid:crypto".
    base::Result<QByteArray> seal(QByteArrayView nonce, QByteArrayView plain,
                                  QByteArrayView associated) const;
    // The plain text of sealed (cipher text, then tag), in a buffer that zeroes itself.
    // A wrong nonce length, a size out of bounds or a tag that does not match is
    // "devozid:does_not_open"; any other failure "devozid:crypto". No unverified plain text
    // leaves this call.
    base::Result<base::WipedBytes> open(QByteArrayView nonce, QByteArrayView sealed,
                                        QByteArrayView associated) const;

    std::array<char, size> bytes{};
};

} // namespace zorv::core
