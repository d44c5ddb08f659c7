#include "ui/live/video_tile.h"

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
    if (QQuickWindow* w = window())
        w->update();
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
    ownHost = host;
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
            ownHost = next;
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
