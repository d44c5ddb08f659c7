#include "core/secrets/random_bytes.h"

#include "core/secrets/crypto_errors.h"
#include "platform/crypto.h"

namespace zorv::core {

base::Result<void> randomBytes(void* out, qint64 length)
{
    constexpr qint64 mostBytes = 64 * 1024 * 1024;
    if (length == 0)
        return {};
    if (length < 0 || length > mostBytes || !platform::fillRandom(out, length))
        return cryptoError();
    return {};
}

} // namespace zorv::core
