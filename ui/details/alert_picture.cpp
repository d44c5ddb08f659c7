#include "ui/details/alert_picture.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QThreadPool>

#include <cmath>

namespace zorv::ui {

AlertPicture::AlertPicture(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

QRectF AlertPicture::fitted(const QSizeF& item, const QSizeF& size)
{
    if (item.width() <= 0 || item.height() <= 0 || size.width() <= 0 || size.height() <= 0)
        return {};
    const double s = std::min(item.width() / size.width(), item.height() / size.height());
    const QSizeF fit(size.width() * s, size.height() * s);
    return {QPointF((item.width() - fit.width()) / 2, (item.height() - fit.height()) / 2), fit};
}

void AlertPicture::setImage(const QImage& image)
{
    if (image == picture)
        return;
    picture = image;
    ++imageNumber;
    if (!shownImage.isNull()) {
        shownImage = QImage();
        Q_EMIT shownChanged();
    }
    Q_EMIT imageChanged();
    update();
    rescale();
}

void AlertPicture::paint(QPainter* painter)
{
    const QRectF place = fitted(size(), picture.size());
    if (place.isEmpty() || shownImage.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(place, shownImage);
}

void AlertPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()) ||
        !qFuzzyCompare(newGeometry.height(), oldGeometry.height()))
        rescale();
}

void AlertPicture::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        rescale();
}

void AlertPicture::rescale()
{
    if (scaling)
        return;
    const QQuickWindow* shownIn = window();
    const double ratio = shownIn ? shownIn->effectiveDevicePixelRatio() : 1.0;
    const QSizeF place = fitted(size(), picture.size()).size();
    const QSize target(int(std::lround(place.width() * ratio)), int(std::lround(place.height() * ratio)));
    if (picture.isNull() || target.isEmpty() || shownImage.size() == target)
        return;
    scaling = true;
    const QPointer<AlertPicture> self(this);
    QThreadPool::globalInstance()->start([self, number = imageNumber, source = picture, target] {
        const QImage copy = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, number, copy] {
                if (self)
                    self->scaled(number, copy);
            },
            Qt::QueuedConnection);
    });
}

void AlertPicture::scaled(quint64 number, const QImage& copy)
{
    scaling = false;
    if (number == imageNumber && !copy.isNull()) {
        shownImage = copy;
        ++scaledCopies;
        Q_EMIT shownChanged();
        update();
    }
    rescale();
}

} // namespace zorv::ui
