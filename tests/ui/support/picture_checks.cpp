#include "picture_checks.h"

#include <algorithm>
#include <cmath>

namespace zorv::test {

int colourDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QColor meanOf(const QImage& image, QRect area)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    }
    return n == 0 ? QColor() : QColor(int(r / n), int(g / n), int(b / n));
}

bool allNear(const QImage& image, QRect area, QColor colour, QString& why)
{
    const QRect inner = area.adjusted(1, 1, -1, -1);
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            if (colourDistance(QColor(image.pixel(x, y)), colour) > 16) {
                why = QString("(%1, %2) is %3, not %4").arg(x).arg(y).arg(QColor(image.pixel(x, y)).name(), colour.name());
                return false;
            }
        }
    }
    return true;
}

bool shows(const QImage& shot, QRect area, const QImage& picture, QString& why)
{
    const QImage scaled = picture.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    const int columns = 8, rows = 6;
    int close = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRect block(column * area.width() / columns + 1, row * area.height() / rows + 1,
                              area.width() / columns - 2, area.height() / rows - 2);
            const QColor want = meanOf(scaled, block);
            const QColor got = meanOf(shot, block.translated(area.topLeft()));
            if (colourDistance(want, got) <= 24)
                ++close;
            else if (why.isEmpty())
                why = QString("block %1,%2 is %3, not %4").arg(column).arg(row).arg(got.name(), want.name());
        }
    }
    return close >= columns * rows * 9 / 10;
}

QRect fittedIn(QRect area, QSize picture)
{
    if (area.isEmpty() || picture.isEmpty())
        return {};
    const double scale = std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    const int width = std::min(area.width(), int(std::lround(picture.width() * scale)));
    const int height = std::min(area.height(), int(std::lround(picture.height() * scale)));
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

} // namespace zorv::test
