#pragma once

#include <QtGlobal>

namespace zorv::core {

// Remote candidates a WebRTC side did not add, in all and by reason.
struct CandidateCounts {
    quint64 candidatesAll = 0;
    quint64 candidatesMalformed = 0;
    quint64 candidatesNotUdp = 0;
    quint64 candidatesNamed = 0;
    quint64 candidatesUnreachable = 0;
    quint64 candidatesBeyond = 0;
};

} // namespace zorv::core
