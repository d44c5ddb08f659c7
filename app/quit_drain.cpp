#include "app/quit_drain.h"

#include "app/hand_over_end.h"

#include <QCoreApplication>
#include <QEvent>

namespace zorv::ui {

void drainAtQuit(const std::function<void()>& letGo, const std::function<void()>& goodbyes, HandOverEnd& handOver)
{
    letGo();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    goodbyes();
    handOver.shorten();
}

} // namespace zorv::ui
