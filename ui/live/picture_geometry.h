#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QStringList>

#include <utility>

namespace zorv::ui {

// How large a machine's picture is shown and where it lies: fitted into the view, or at a
// chosen scale of the machine's own pixels, centred when smaller than the view and scrolled
// when larger. Pure functions, any thread.

// "fit", then percentages of the machine's own pixels.
QStringList zoomChoices();
// The scale of a choice: 0 for "fit" and for anything not among the choices.
double zoomOf(const QString& choice);
// The picture's rectangle in the view (logical pixels); empty when nothing can be shown.
// `ratio` is device pixels per logical pixel; `scrolled` how far a larger picture is moved.
QRectF fitPicture(QSizeF view, QSize picture, double scale, double ratio, QPointF scrolled);
// Where a point of the view falls in the picture, as fractions across and down (not clamped);
// (−1, −1) over an empty picture.
std::pair<double, double> pointInPicture(double x, double y, const QRectF& picture);

} // namespace zorv::ui
