// The width and height read from the header of a device's picture.
#include "core/rules/kvmd_picture_size.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QSize> read = zorv::core::pngSize(bytes);
    if (read && (read->width() < 0 || read->height() < 0))
        __builtin_trap();
    return 0;
}
