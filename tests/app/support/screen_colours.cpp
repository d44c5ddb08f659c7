#include "support/screen_colours.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>

namespace screen {

QImage at(const QRect& place)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(place).convertToFormat(QImage::Format_RGB32);
}

double shareOf(const QImage& picture, QColor colour)
{
    if (picture.isNull())
        return 0;
    qint64 near = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel(picture.pixel(x, y));
            near += std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40
                    && std::abs(pixel.blue() - colour.blue()) < 40;
        }
    return double(near) / (qint64(picture.width()) * picture.height());
}

QRect middleOf(const QRect& place)
{
    return place.adjusted(place.width() / 5, place.height() / 5, -place.width() / 5, -place.height() / 5);
}

bool showsTestBars(const QImage& picture)
{
    return shareOf(picture, QColor(255, 255, 0)) > 0.03 && shareOf(picture, QColor(0, 255, 255)) > 0.03
           && shareOf(picture, QColor(255, 0, 255)) > 0.03;
}

} // namespace screen
