#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QRect>

#include <vector>

namespace zorv::ui {

class VideoHost;

// Marks where, in its window, the picture of one engine stream goes. The window's video host
// draws the stream underneath every QML item; where the window draws in software (the host's
// tiles are painted) the tile paints the stream's picture itself, as a node of the scene, cut
// by the clips of the items it stands in. GUI thread.
class VideoTile : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int stream READ stream WRITE setStream NOTIFY streamChanged)
    Q_PROPERTY(QQuickItem* clipTo READ clipTo WRITE setClipTo NOTIFY clipToChanged)
public:
    explicit VideoTile(QQuickItem* parent = nullptr);
    ~VideoTile() override;

    // The engine stream drawn here; 0 draws nothing.
    int stream() const { return streamNumber; }
    void setStream(int number);
    // Only the part inside this item is drawn; null: no clipping.
    QQuickItem* clipTo() const { return clipItem.data(); }
    void setClipTo(QQuickItem* item);

    VideoHost* host() const { return ownHost; }
    // Where the tile paints its picture: the cells (in the picture's pixels) that its last new
    // picture repainted, the rest of the window standing as it was.
    std::vector<QRect> paintedCells() const { return lastCells; }
    // A new host adopts the tiles already in its window; null forgets the host.
    void setHost(VideoHost* host);

Q_SIGNALS:
    void streamChanged();
    void clipToChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void askUpdate();
    void takeHost(VideoHost* host);

    int streamNumber = 0;
    std::vector<QRect> lastCells;
    QPointer<QQuickItem> clipItem;
    VideoHost* ownHost = nullptr;
};

// Makes "VideoTile" an element type of the QML module "Zorv".
void registerVideoTile();

} // namespace zorv::ui
