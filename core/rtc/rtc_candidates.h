#pragma once

#include "core/rtc/rtc_candidate_counts.h"
#include "core/rtc/sdp_text.h"

#include <mutex>

namespace zorv::core {

// A remote candidate line as both WebRTC sides judge it: a line over 2048 bytes or holding a
// NUL byte is malformed without being read further.
sdp::Judged judgeRemoteCandidate(QByteArrayView line, bool loopbackAllowed);

// Counts one candidate that was not added: in all, under its verdict, and as beyond the limit
// when it was acceptable.
void countRefusedCandidate(CandidateCounts& counts, int verdict);

// The local description of a connection read from the WebRTC layer: its size first (the
// terminating NUL included), then the text without the NUL.
struct LocalText {
    enum { Read, WrongSize, Unreadable } outcome = Unreadable;
    QByteArray text;
};
LocalText readLocalDescription(int connection);

// Once gathering completed: reads the local description outside the mailbox's lock (the read
// waits on the layer) and hands it to `take` under the lock, unless the mailbox had no owner
// before the read or lost it meanwhile.
template <class Box, class Take>
void takeLocalDescription(Box& box, int connection, Take take)
{
    {
        std::lock_guard guard(box.lock);
        if (!box.owner)
            return;
    }
    const LocalText local = readLocalDescription(connection);
    std::lock_guard guard(box.lock);
    if (box.owner)
        take(local);
}

} // namespace zorv::core
