#pragma once

#include "core/wall/live.h"
#include "engine/support/clips.h"

#include <QList>
#include <QTimer>

namespace zorv::test {

// A live that plays a clip: one picture every 33 ms, the first a key picture, over and over.
class ClipLive : public core::Live {
public:
    explicit ClipLive(QList<Unit> pictures) : Live(nullptr), pictures(std::move(pictures))
    {
        QObject::connect(&clock, &QTimer::timeout, this, [this] {
            Picture picture;
            picture.h264 = true;
            picture.keyFrame = this->pictures[next].key;
            picture.data = this->pictures[next].bytes;
            next = (next + 1) % this->pictures.size();
            Q_EMIT pictureCame(picture);
        });
        clock.start(33);
    }
    QString transport() const override { return QStringLiteral("webrtc"); }
    bool isOpen() const override { return true; }
    void askKeyFrame() override { next = 0; }

private:
    QList<Unit> pictures;
    int next = 0;
    QTimer clock;
};

} // namespace zorv::test
