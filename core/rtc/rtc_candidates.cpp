#include "core/rtc/rtc_candidates.h"

#include "platform/rtc/rtc.h"

namespace zorv::core {

sdp::Judged judgeRemoteCandidate(QByteArrayView line, bool loopbackAllowed)
{
    if (line.size() > 2048 || line.contains('\0'))
        return sdp::Judged{sdp::Judged::Malformed, {}};
    return sdp::judgeCandidate(line, loopbackAllowed);
}

void countRefusedCandidate(CandidateCounts& counts, int verdict)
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

LocalText readLocalDescription(int connection)
{
    LocalText read;
    const int size = platform::rtc::localDescription(connection, nullptr, 0);
    if (size < 1 || size > 65536) {
        read.outcome = LocalText::WrongSize;
        return read;
    }
    QByteArray buffer(size, '\0');
    if (platform::rtc::localDescription(connection, buffer.data(), size) < 0)
        return read;
    buffer.truncate(size - 1);
    read.text = std::move(buffer);
    read.outcome = LocalText::Read;
    return read;
}

} // namespace zorv::core
