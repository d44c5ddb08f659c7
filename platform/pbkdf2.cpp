#include "platform/pbkdf2.h"

#include <openssl/evp.h>

#include <climits>

namespace zorv::platform {

bool pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, char* out,
                  qint64 length)
{
    if (iterations < 1 || length < 1 || length > INT_MAX || password.size() > INT_MAX
        || salt.size() > INT_MAX)
        return false;
    // OpenSSL reads no byte of an empty text, but wants a pointer all the same.
    static const char none = 0;
    const char* passwordBytes = password.isEmpty() ? &none : password.data();
    const auto* saltBytes = reinterpret_cast<const unsigned char*>(salt.isEmpty() ? &none : salt.data());
    return PKCS5_PBKDF2_HMAC(passwordBytes, int(password.size()), saltBytes, int(salt.size()),
                             iterations, EVP_sha256(), int(length),
                             reinterpret_cast<unsigned char*>(out))
        == 1;
}

} // namespace zorv::platform
