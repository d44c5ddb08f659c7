#include "ui/jpeg_summary.h"

#include "core/alerts/screen_watch_summary.h"
#include "core/rules/kvmd_picture_size.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace zorv::ui {

namespace {

// The summary keeps 64 x 36 cell means, so the picture is decoded at the largest JPEG
// scale (1/2, 1/4, 1/8: done inside the decoder, several times cheaper than a full
// decode) that still leaves at least two pixels a cell each way.
int decodingScale(QSize size)
{
    int scale = 1;
    while (scale < 8 && size.width() / (scale * 2) >= 2 * core::summaryColumns
           && size.height() / (scale * 2) >= 2 * core::summaryRows)
        scale *= 2;
    return scale;
}

} // namespace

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

    QByteArray bytes = picture; // shares the data; QBuffer only reads it
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPEG");
    reader.setAutoTransform(false);
    if (reader.size() != *size)
        return std::nullopt;
    const int scale = decodingScale(*size);
    const QSize decoded((size->width() + scale - 1) / scale, (size->height() + scale - 1) / scale);
    if (scale > 1)
        reader.setScaledSize(decoded);
    QImage image = reader.read();
    if (image.isNull() || image.size() != decoded)
        return std::nullopt;
    image.convertTo(QImage::Format_RGB888);
    return core::pictureSummary(image.constBits(), image.width(), image.height(), image.bytesPerLine());
}

} // namespace zorv::ui
