#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// What the screen shows at a place, read as a person glances at it: how much of it is near a
// colour. The whole-program tests tell a live card from a still or empty one so.
namespace screen {

// Part of a place on the screen, as the screen shows it now.
QImage at(const QRect& place);
// The share of the picture's pixels near the colour.
double shareOf(const QImage& picture, QColor colour);
// The middle of a card: its picture, without its frame and its words.
QRect middleOf(const QRect& place);
// Whether the picture shows the bars of the peers' test picture (yellow, cyan and magenta).
bool showsTestBars(const QImage& picture);

} // namespace screen
