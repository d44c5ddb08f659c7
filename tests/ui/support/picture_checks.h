#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace zorv::test {

// Reading a window's pixels back: where the video host puts a picture, and whether an area
// shows a flat colour or a picture scaled into it.

// The largest difference of one colour channel.
int colourDistance(QColor a, QColor b);
QColor meanOf(const QImage& image, QRect area);
// Whether every pixel of the area (one pixel in from its edges) is near that colour; the first
// that is not, in `why`.
bool allNear(const QImage& image, QRect area, QColor colour, QString& why);
// Whether the area shows the picture scaled into it: the means of a grid of blocks of both,
// most of them close (a moving picture may have moved a little between the two reads).
bool shows(const QImage& shot, QRect area, const QImage& picture, QString& why);
// Where a picture of that size lies fitted into the area as the video host draws it: its shape
// kept, its size rounded and never beyond the area, centred with its offsets rounded down.
QRect fittedIn(QRect area, QSize picture);

} // namespace zorv::test
