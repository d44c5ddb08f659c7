#include "core/secrets/secret_key.h"

#include "base/wipe.h"
#include "core/secrets/crypto_errors.h"
#include "platform/crypto.h"

#include <QByteArray>

#include <cstring>
#include <new>

namespace zorv::core {

namespace {

constexpr qsizetype nonceSize = 12;
constexpr qsizetype tagSize = 16;

const unsigned char* keyOf(const std::array<char, SecretKey::size>& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

} // namespace

SecretKey::SecretKey(SecretKey&& other) noexcept : bytes(other.bytes)
{
    base::wipe(other.bytes.data(), size);
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept
{
    if (this != &other) {
        bytes = other.bytes;
        base::wipe(other.bytes.data(), size);
    }
    return *this;
}

SecretKey::~SecretKey()
{
    base::wipe(bytes.data(), size);
}

base::Result<QByteArray> SecretKey::seal(QByteArrayView nonce, QByteArrayView plain,
                                         QByteArrayView associated) const
{
    if (nonce.size() != nonceSize || plain.size() > mostBytes || associated.size() > mostBytes)
        return cryptoError();
    QByteArray out;
    try {
        out = QByteArray(plain.size() + tagSize, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return cryptoError();
    }
    if (!plain.isEmpty())
        std::memcpy(out.data(), plain.data(), size_t(plain.size()));
    const platform::GcmOutcome outcome = platform::aesGcmSeal(
        keyOf(bytes), nonce, associated, out.data(), plain.size(),
        reinterpret_cast<unsigned char*>(out.data() + plain.size()));
    if (outcome != platform::GcmOutcome::Done) {
        base::wipe(out);
        return cryptoError();
    }
    return out;
}

base::Result<base::WipedBytes> SecretKey::open(QByteArrayView nonce, QByteArrayView sealed,
                                               QByteArrayView associated) const
{
    if (nonce.size() != nonceSize || sealed.size() < tagSize
        || sealed.size() > mostBytes + tagSize || associated.size() > mostBytes)
        return doesNotOpenError();
    const qsizetype textSize = sealed.size() - tagSize;
    base::WipedBytes plain = base::WipedBytes::copyOf(sealed.first(textSize));
    if (plain.used() != textSize)
        return cryptoError();
    const platform::GcmOutcome outcome = platform::aesGcmOpen(
        keyOf(bytes), nonce, associated, plain.data(), textSize,
        reinterpret_cast<const unsigned char*>(sealed.data() + textSize));
    // On any failure plain goes out of scope here and is zeroed before it is freed.
    if (outcome == platform::GcmOutcome::TagMismatch)
        return doesNotOpenError();
    if (outcome != platform::GcmOutcome::Done)
        return cryptoError();
    return plain;
}

} // namespace zorv::core
