#include "ui/jpeg_summary.h"

#include "core/kvmd_picture_size.h"
#include "core/screen_watch_summary.h"

#include <QByteArray>
#include <QImage>

namespace zorv::ui {

std::optional<QByteArray> jpegSummary(const QByteArray& picture)
{
    if (picture.size() < 2 || uchar(picture[0]) != 0xFF || uchar(picture[1]) != 0xD8)
        return std::nullopt;
    const std::optional<QSize> size = core::pngSize(picture);
    if (!size)
        return std::nullopt;
    const qint64 area = qint64(size->width()) * size->height();
    if (area <= 0 || area > 3840 * 2160)
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(picture, "JPEG") || image.size() != *size)
        return std::nullopt;
    image.convertTo(QImage::Format_RGB888);
    return core::pictureSummary(image.constBits(), image.width(), image.height(), image.bytesPerLine());
}

} // namespace zorv::ui
