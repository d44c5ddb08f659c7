#pragma once

#include "core/net/schedule.h"

#include <QElapsedTimer>
#include <QObject>

class QNetworkReply;

namespace zorv::core::detail {

// The three clocks of one request, run by one step of the thread's schedule at a time (a
// child of the reply, so none fires after the reply went):
// - early: at `early` ms, a request that can tell it went out and has not is given up as
//   "unreachable";
// - give-up: at `total` ms any request still running is given up as "timeout";
// - transfer: when no byte moved either way for `quiet` ms, "timeout" too. Kept here
//   rather than by the network stack, which ends such a reply as cancelled.
// A negative time leaves that clock off. Each gives up by marking the reply and aborting it.
class RequestClocks : public QObject {
public:
    RequestClocks(QNetworkReply* reply, qint64 early, qint64 total, qint64 quiet);

    // Bytes moved: the transfer clock starts again.
    void moved() { lastMove = since.elapsed(); }

private:
    void fired();
    void arm(qint64 now);

    QNetworkReply* reply;
    QElapsedTimer since;
    ScheduledStep timer;
    qint64 earlyAt;
    qint64 totalAt;
    qint64 quietFor;
    qint64 lastMove = 0;
};

} // namespace zorv::core::detail
