#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>

namespace zorv::ui {

// Paints an alert picture as large as it fits in the item, centred, its proportions kept.
// The painted copy is scaled to the device pixels it covers on the global thread pool, one
// scaling at a time, again whenever the picture, the item's size or the pixel ratio changes;
// painting never scales a large picture itself. GUI thread.
class AlertPicture : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(QSize shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int scalings READ scalings NOTIFY shownChanged)

public:
    explicit AlertPicture(QQuickItem* parent = nullptr);

    QImage image() const { return picture; }
    void setImage(const QImage& image);
    // The scaled copy's size in device pixels.
    QSize shown() const { return shownImage.size(); }
    int scalings() const { return scaledCopies; }

    // Where a picture of that size lies, fitted into an item of that size; empty when either
    // has no area.
    static QRectF fitted(const QSizeF& item, const QSizeF& picture);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();
    void shownChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void rescale();
    void scaled(quint64 number, const QImage& copy);

    QImage picture;
    quint64 imageNumber = 0;
    QImage shownImage;
    bool scaling = false;
    int scaledCopies = 0;
};

} // namespace zorv::ui
