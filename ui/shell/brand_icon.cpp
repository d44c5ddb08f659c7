#include "ui/shell/brand_icon.h"

#include <QColor>
#include <QPainter>
#include <QSvgRenderer>

namespace zorv::ui {

QImage brandIcon(int size, int badge)
{
    const int side = size < 2 ? 1 : size;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QSvgRenderer mark(QStringLiteral(":/zorv/brand/mark.svg"));
    if (mark.isValid())
        mark.render(&painter, QRectF(0, 0, side, side));
    if (badge != 0) {
        painter.scale(side / 16.0, side / 16.0);
        const QPointF centre(11.5, 11.5);
        painter.setBrush(QColor(0x13, 0x18, 0x22));
        painter.drawEllipse(centre, 4.5, 4.5);
        painter.setBrush(badge == 2 ? QColor(0xef, 0x44, 0x44) : QColor(0xf5, 0x9e, 0x0b));
        painter.drawEllipse(centre, 3.5, 3.5);
    }
    return image;
}

} // namespace zorv::ui
