#include "ui/details/alert_picture_bytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace zorv::ui {

namespace {

constexpr int longestSide = 16384;
constexpr qint64 mostPixels = 40000000;

} // namespace

QImage alertPictureFrom(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png")
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > longestSide || size.height() > longestSide ||
        qint64(size.width()) * size.height() > mostPixels)
        return {};
    const QImage image = reader.read();
    if (image.size() != size)
        return {};
    return image;
}

} // namespace zorv::ui
