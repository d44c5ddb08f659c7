// The inner text of ".sign-ins" once it has been opened with the key: whatever it holds, the
// reader answers every entry or nothing, and never reads past what it was given.
#include "core/secrets/pacing_file.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto entries = zorv::core::PacingFile::entriesOf(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (entries) {
        for (const auto& entry : *entries) {
            if (entry.digest.size() != 32 || entry.noes < 0 || entry.silent < 0 || entry.until < 0)
                __builtin_trap();
        }
    }
    return 0;
}
