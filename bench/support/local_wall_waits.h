// Waiting on this PC's wall in a benchmark: a while of the event loop, and the statuses the wall
// has for its cards now.
#pragma once

#include "core/localwall/local_wall.h"
#include "core/wall/wall_records.h"
#include "qt_bench.h"

#include <QEventLoop>
#include <QHash>

namespace zorv::bench {

// The wall's statuses of its cards, once it answers.
inline QHash<QString, core::Status> statusesOf(core::LocalWall& wall)
{
    QHash<QString, core::Status> statuses;
    QEventLoop loop;
    wall.askStatus([&](base::Result<QHash<QString, core::Status>> got) {
        statuses = got.value();
        loop.quit();
    });
    loop.exec();
    return statuses;
}

} // namespace zorv::bench
