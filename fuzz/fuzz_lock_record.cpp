// The app lock's record as the secret store hands it back: whatever the bytes, the reader
// answers an object or nothing, and an object it read is framed again into bytes it reads back
// the same.
#include "core/secrets/lock_record.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonObject record = zorv::core::lockrecord::unframe(bytes);
    (void)zorv::core::lockrecord::isSound(record);
    if (!record.isEmpty() && zorv::core::lockrecord::unframe(zorv::core::lockrecord::frame(record)) != record)
        std::abort();
    return 0;
}
