// An alert picture as a server or the screen watch hands it over, over untrusted bytes: a null
// image, or one within the bounds the details panel shows.
#include "ui/details/alert_picture_bytes.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QImage image =
        zorv::ui::alertPictureFrom(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!image.isNull() && (image.width() > 16384 || image.height() > 16384 ||
                            qint64(image.width()) * image.height() > 40000000))
        __builtin_trap();
    return 0;
}
