// ".setup-overrides" as read from disk: at most 256 notes, each with a valid address and dates.
#include "core/records/setup_overrides.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto reading = zorv::core::SetupOverrides::readBytes(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (reading.notes.size() > zorv::core::SetupOverrides::mostNotes)
        __builtin_trap();
    for (const auto& note : reading.notes) {
        if (!note.since.isValid() || !note.doubtUntil.isValid() || note.address.size() > 2048)
            __builtin_trap();
    }
    return 0;
}
