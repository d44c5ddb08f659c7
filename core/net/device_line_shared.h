#pragma once

#include "core/net/device_line.h"

#include <QtCore/QMutex>

#include <deque>
#include <optional>

namespace zorv::core {

// Bytes handed to a line on their way to the socket.
struct LineItem {
    QByteArray bytes;
    bool wipeMark = false; // zeroed once written or dropped (the upgrade request may hold a credential)
    qint64 at = 0;         // hand-over time on the shared clock
    bool counted = false;  // handed over while open or ending: watched for lateness
};

// Zeroes the marked items, then empties the queue.
void dropItems(std::deque<LineItem>& items);

// What a line and its Wire share; every field under the mutex, held only for short copies.
struct DeviceLine::Shared {
    ~Shared();

    QMutex mutex;
    DeviceLine* line = nullptr; // cleared by the line's destructor: then nothing calls it
    std::deque<LineItem> outgoing;
    QElapsedTimer clock;
    qint64 sent = 0;     // bytes written to the socket; every handed-over byte once cut
    qint64 inSocket = 0; // bytes still in the socket's plain and encrypted write buffers
    bool wakePending = false;
    bool cut = false;
    bool stalled = false;
    QByteArray incoming;
    qint64 heldByLine = 0;
    qint64 readLimit = 0;
    bool deliveryPending = false;
    bool readingPaused = false;
    int socketState = 0;
    int socketError = -1;
    std::optional<End> recordedReason;
};

} // namespace zorv::core
