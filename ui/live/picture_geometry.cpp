#include "ui/live/picture_geometry.h"

#include <algorithm>
#include <cmath>

namespace zorv::ui {

QStringList zoomChoices()
{
    return {QStringLiteral("fit"), QStringLiteral("50"), QStringLiteral("75"), QStringLiteral("100"),
            QStringLiteral("125"), QStringLiteral("140"), QStringLiteral("200")};
}

double zoomOf(const QString& choice)
{
    if (choice == QStringLiteral("fit") || !zoomChoices().contains(choice))
        return 0;
    return choice.toDouble() / 100.0;
}

QRectF fitPicture(QSizeF view, QSize picture, double scale, double ratio, QPointF scrolled)
{
    if (!(view.width() > 0) || !(view.height() > 0) || picture.width() <= 0 || picture.height() <= 0)
        return {};
    if (!(scale > 0)) {
        const double k = std::min(view.height() / picture.height(), view.width() / picture.width());
        const QSizeF size(picture.width() * k, picture.height() * k);
        return {(view.width() - size.width()) * 0.5, (view.height() - size.height()) * 0.5, size.width(), size.height()};
    }
    if (!(ratio > 0))
        return {};
    const double w = std::max(std::round(picture.width() * scale), 1.0);
    const double h = std::max(std::round(picture.height() * scale), 1.0);
    const QSizeF size(w / ratio, h / ratio);
    if (size.isEmpty())
        return {};
    auto place = [](double viewSide, double side, double scroll) {
        if (side <= viewSide)
            return (viewSide - side) * 0.5;
        return -std::min(std::max(scroll, 0.0), side - viewSide);
    };
    return {place(view.width(), size.width(), scrolled.x()), place(view.height(), size.height(), scrolled.y()),
            size.width(), size.height()};
}

std::pair<double, double> pointInPicture(double x, double y, const QRectF& picture)
{
    if (!(picture.width() > 0) || !(picture.height() > 0))
        return {-1, -1};
    return {(x - picture.left()) / picture.width(), (y - picture.top()) / picture.height()};
}

} // namespace zorv::ui
