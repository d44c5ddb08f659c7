#pragma once

#include "core/sdp_text.h"

namespace zorv::core {

// A remote candidate line as both WebRTC sides judge it: a line over 2048 bytes or holding a
// NUL byte is malformed without being read further.
sdp::Judged judgeRemoteCandidate(QByteArrayView line, bool loopbackAllowed);

// Counts one candidate that was not added: in all, under its verdict, and as beyond the limit
// when it was acceptable. Counts is either side's record of candidate counters.
template <class Counts>
void countRefusedCandidate(Counts& counts, int verdict)
{
    ++counts.candidatesAll;
    switch (verdict) {
    case sdp::Judged::Taken: ++counts.candidatesBeyond; break;
    case sdp::Judged::Malformed: ++counts.candidatesMalformed; break;
    case sdp::Judged::NotUdp: ++counts.candidatesNotUdp; break;
    case sdp::Judged::NotAnAddress: ++counts.candidatesNamed; break;
    case sdp::Judged::Unusable: ++counts.candidatesUnreachable; break;
    }
}

// The local description of a connection read from the WebRTC layer: its size first (the
// terminating NUL included), then the text without the NUL.
struct LocalText {
    enum { Read, WrongSize, Unreadable } outcome = Unreadable;
    QByteArray text;
};
LocalText readLocalDescription(int connection);

} // namespace zorv::core
