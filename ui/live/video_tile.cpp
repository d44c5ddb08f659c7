#include "ui/live/video_tile.h"

#include "ui/live/painted_tile_node.h"
#include "ui/live/video_host.h"

#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace zorv::ui {

VideoTile::VideoTile(QQuickItem* parent) : QQuickItem(parent) {}

VideoTile::~VideoTile()
{
    if (ownHost != nullptr)
        ownHost->removeTile(this);
}

void VideoTile::askUpdate()
{
    if (ownHost != nullptr && ownHost->painted())
        update();
    if (QQuickWindow* w = window())
        w->update();
}

void VideoTile::takeHost(VideoHost* host)
{
    ownHost = host;
    setFlag(ItemHasContents, host != nullptr && host->painted());
    if (host != nullptr)
        askUpdate();
}

QSGNode* VideoTile::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<PaintedTileNode*>(old);
    QQuickWindow* shownIn = window();
    if (ownHost == nullptr || !ownHost->painted() || shownIn == nullptr || streamNumber == 0 || !(width() > 0) ||
        !(height() > 0)) {
        delete node;
        return nullptr;
    }
    if (node != nullptr && node->stream() != streamNumber) {
        delete node;
        node = nullptr;
    }
    if (node == nullptr)
        node = new PaintedTileNode(shownIn, streamNumber);
    PaintedTileNode* made = nullptr;
    std::uint64_t shown = node->shownPicture();
    // A node new to the stream (the item made again, a second tile of it) is handed the
    // picture the stream shows as well as a node that has missed pictures.
    if (engine::Scene* scene = ownHost->scene())
        scene->paint(static_cast<std::uint32_t>(streamNumber), shown, [&](const engine::PaintedPicture& picture) {
            // A picture of another size is laid out by a new node, whole before it is shown.
            PaintedTileNode* taker = node;
            if (!node->fits(picture))
                taker = made = new PaintedTileNode(shownIn, streamNumber);
            taker->take(picture);
            lastCells = taker->cellsTaken();
        });
    if (made != nullptr) {
        delete node;
        node = made;
    }
    node->shownPicture() = shown;
    node->layOut(size(), shownIn->effectiveDevicePixelRatio());
    return node;
}

void VideoTile::setStream(int number)
{
    if (number == streamNumber)
        return;
    streamNumber = number;
    Q_EMIT streamChanged();
    askUpdate();
}

void VideoTile::setClipTo(QQuickItem* item)
{
    if (item == clipItem.data())
        return;
    clipItem = item;
    Q_EMIT clipToChanged();
    askUpdate();
}

void VideoTile::setHost(VideoHost* host)
{
    takeHost(host);
    if (host != nullptr)
        host->addTile(this);
}

void VideoTile::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange) {
        VideoHost* next = value.window != nullptr ? VideoHost::of(value.window) : nullptr;
        if (next != ownHost) {
            if (ownHost != nullptr)
                ownHost->removeTile(this);
            takeHost(next);
            if (next != nullptr)
                next->addTile(this);
        }
    } else if (change == ItemVisibleHasChanged) {
        askUpdate();
    }
    QQuickItem::itemChange(change, value);
}

void VideoTile::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    askUpdate();
}

void registerVideoTile()
{
    qmlRegisterType<VideoTile>("Zorv", 1, 0, "VideoTile");
}

} // namespace zorv::ui
