#pragma once

#include "core/drivers/jetkvm/jetkvm_since_key.h"

#include <QList>
#include <QtGlobal>

namespace zorv::core {

// The pictures one late viewer of a JetKVM's stream is still to be handed: the run since the
// last key picture, then the live pictures that came meanwhile, oldest first. They are let out
// at a pace in pictures a second, by the time that passed (however often it is asked), a few
// at a time, so that a video engine's short queue never fills. Bounded as the run it starts
// from: past the bound everything still behind is given up. GUI thread only.
class CatchUp {
public:
    // Pictures let out at one asking, however long it came after the one before: a few of the
    // engine's queue of 64, which at the fastest pace holds a quarter of a second of pictures.
    static constexpr int mostAtOnce = 2;
    // Pictures owed at most, when the askings came late: a long wait is not made up for.
    static constexpr int mostOwed = 8;

    // Begins with this run at the time given (steady microseconds), in place of what was still
    // behind; answers how many of those the run does not hold (they came before its key
    // picture, by their arrival).
    qsizetype start(const QList<PicturesSinceKey::Kept>& run, qint64 nowUs);
    // Queues a picture that came meanwhile; false, with everything behind given up, when it
    // would pass the bound.
    bool queue(const PicturesSinceKey::Kept& picture);
    // The pictures due by now at `perSecond`, taken off the queue.
    QList<PicturesSinceKey::Kept> due(qint64 nowUs, double perSecond);
    // Gives up everything still behind; how many that was.
    qsizetype giveUp();

    bool isEmpty() const { return behind.isEmpty(); }
    qsizetype size() const { return behind.size(); }
    // The oldest picture still behind; only while not empty.
    const PicturesSinceKey::Kept& first() const { return behind.first(); }

private:
    QList<PicturesSinceKey::Kept> behind;
    qsizetype bytes = 0;
    double credit = 0;
    qint64 lastUs = 0;
};

} // namespace zorv::core
