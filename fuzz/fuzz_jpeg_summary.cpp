// The screen watch's summary of a card's picture, over untrusted bytes: nothing, or exactly
// one summary's bytes.
#include "ui/jpeg_summary.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto summary = zorv::ui::jpegSummary(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (summary && summary->size() != 64 * 36)
        __builtin_trap();
    return 0;
}
