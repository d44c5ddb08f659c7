#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace zorv::platform {

namespace {

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const auto* bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// A GCM context with its key and nonce set, for sealing (encrypt) or opening. The context
// keeps its own key schedule, which EVP_CIPHER_CTX_free clears.
Cipher gcm(const unsigned char* key32, QByteArrayView nonce, QByteArrayView associated,
           bool encrypt)
{
    if (nonce.size() != 12 || associated.size() > INT_MAX)
        return nullptr;
    Cipher context(EVP_CIPHER_CTX_new());
    if (!context
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr,
                             encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1
        || EVP_CipherInit_ex(context.get(), nullptr, nullptr, key32, bytesOf(nonce),
                             encrypt ? 1 : 0) != 1)
        return nullptr;
    int ignored = 0;
    if (!associated.isEmpty()
        && EVP_CipherUpdate(context.get(), nullptr, &ignored, bytesOf(associated),
                            int(associated.size())) != 1)
        return nullptr;
    return context;
}

// One pass over the text in place; true when exactly length bytes came out.
bool runWhole(EVP_CIPHER_CTX* context, char* text, qint64 length)
{
    if (length < 0 || length > INT_MAX)
        return false;
    auto* inOut = reinterpret_cast<unsigned char*>(text);
    int written = 0;
    if (length > 0 && EVP_CipherUpdate(context, inOut, &written, inOut, int(length)) != 1)
        return false;
    return written == length;
}

} // namespace

bool fillRandom(void* out, qint64 length)
{
    if (length == 0)
        return true;
    if (!out || length < 0 || length > INT_MAX)
        return false;
    return RAND_bytes(static_cast<unsigned char*>(out), int(length)) == 1;
}

GcmOutcome aesGcmSeal(const unsigned char* key32, QByteArrayView nonce,
                      QByteArrayView associated, char* text, qint64 length,
                      unsigned char* tag16)
{
    Cipher context = gcm(key32, nonce, associated, true);
    if (!context || !runWhole(context.get(), text, length))
        return GcmOutcome::Failed;
    unsigned char rest[16];
    int tail = 0;
    if (EVP_EncryptFinal_ex(context.get(), rest, &tail) != 1 || tail != 0
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag16) != 1)
        return GcmOutcome::Failed;
    return GcmOutcome::Done;
}

GcmOutcome aesGcmOpen(const unsigned char* key32, QByteArrayView nonce,
                      QByteArrayView associated, char* text, qint64 length,
                      const unsigned char* tag16)
{
    Cipher context = gcm(key32, nonce, associated, false);
    if (!context || !runWhole(context.get(), text, length)
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16,
                               const_cast<unsigned char*>(tag16)) != 1)
        return GcmOutcome::Failed;
    unsigned char rest[16];
    int tail = 0;
    // For GCM the final step fails only when the tag does not match.
    if (EVP_DecryptFinal_ex(context.get(), rest, &tail) != 1)
        return GcmOutcome::TagMismatch;
    return tail == 0 ? GcmOutcome::Done : GcmOutcome::Failed;
}

bool sha256(QByteArrayView bytes, unsigned char* digest32)
{
    unsigned int size = 0;
    return EVP_Digest(bytes.data(), size_t(bytes.size()), digest32, &size, EVP_sha256(),
                      nullptr) == 1
        && size == 32;
}

} // namespace zorv::platform
