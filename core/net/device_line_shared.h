#pragma once

#include "core/net/device_line.h"
#include "core/net/gone_count.h"
#include "core/net/spare_pieces.h"

#include <QtCore/QMutex>

#include <atomic>
#include <deque>
#include <functional>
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

// Bytes the system still holds unsent for the socket of this descriptor (sent and not yet
// acknowledged counts as gone: a device may hold its acknowledgement back for a while).
// 0 for -1 or when the system cannot tell.
qint64 unsentBytes(int descriptor);

// What a line and its Wire share; every field under the mutex, held only for short copies.
// The two flags the line looks at for every message are also readable without it.
struct DeviceLine::Shared {
    ~Shared();

    // A wake is on its way to the Wire, or the Wire is still taking what it was woken for:
    // it will look at the outgoing queue again. Changed only under the mutex.
    std::atomic<bool> wakePending = false;
    std::atomic<bool> stalled = false; // changed only under the mutex
    QMutex mutex;
    DeviceLine* line = nullptr; // cleared by the line's destructor: then nothing calls it
    std::deque<LineItem> outgoing;
    qint64 taken = 0; // bytes the Wire has taken out of outgoing so far
    QElapsedTimer clock;
    // What left the socket, as the Wire last found it; the line adds what the system sent
    // since. A cut line counts every byte it was handed as gone.
    line::GoneCount count;
    // A second descriptor of the socket while it is connected, so that the line can ask the
    // system what it still holds; closed by the Wire before the socket itself closes.
    int unsentWatch = -1;
    bool cut = false;
    std::deque<QByteArray> incoming; // pieces read and not yet taken by the line, in order
    qint64 incomingSize = 0;
    // Pieces the line is done with, which the Wire reads into again: room for a few batches
    // told at a time, so that reading goes on in kept memory while the line takes the last.
    SparePieces spare{{32, 16384, 2 << 20}};
    // Written batches of short frames, which the line frames the next ones into.
    SparePieces sent{{4, 32768, 1 << 20}};
    qint64 heldByLine = 0;
    qint64 readLimit = 0;
    bool deliveryPending = false;
    // A taker on the line thread (DeviceLine::takeOnLineThread): set before the Wire starts and
    // never changed, used while takerOn and nothing waits on the line's side.
    std::function<void(const QByteArray&)> taker;
    std::function<bool()> takerRoom;
    bool takerOn = false;    // cleared once the line ended
    bool heldByOwner = false; // the line's holdIncoming
    qint64 takenBytes = 0;    // given to the taker and not yet told to the line
    qint64 takenPieces = 0;
    bool takenTold = false;   // a telling of them is on its way
    bool readingPaused = false;
    int socketState = 0;
    int socketError = -1;
    std::optional<End> recordedReason;
    QByteArray refusedDigest; // SHA-256 of the certificate the connection was refused for
};

} // namespace zorv::core
