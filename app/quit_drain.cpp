#include "app/quit_drain.h"

#include "app/hand_over_end.h"
#include "core/localwall/local_wall.h"

#include <QCoreApplication>
#include <QEvent>

namespace zorv::ui {

void drainAtQuit(core::LocalWall& wall, HandOverEnd& handOver)
{
    wall.end();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    handOver.shorten();
}

} // namespace zorv::ui
