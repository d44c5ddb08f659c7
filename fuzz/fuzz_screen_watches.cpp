// The screen watches file ("screens.json") as read back at start.
#include "core/alerts/screen_watch_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto read = zorv::core::readScreenWatches(bytes);
    for (const auto& screen : read) {
        if (screen.said.size() > 20)
            __builtin_trap();
    }
    zorv::core::screenWatchesText(read);
    return 0;
}
