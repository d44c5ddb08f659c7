// The candidate judge over any bytes: a candidate it takes, written anew, is taken again as
// the very same line, so what reaches the WebRTC library has one fixed form.
#include "core/rtc/sdp_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zorv::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool loopback : {false, true}) {
        const sdp::Judged judged = sdp::judgeCandidate(text, loopback);
        if (judged.verdict < sdp::Judged::Taken || judged.verdict > sdp::Judged::Unusable)
            std::abort();
        if ((judged.verdict == sdp::Judged::Taken) != !judged.line.isEmpty())
            std::abort();
        if (judged.verdict != sdp::Judged::Taken)
            continue;
        const sdp::Judged again = sdp::judgeCandidate(judged.line, loopback);
        if (again.verdict != sdp::Judged::Taken || again.line != judged.line)
            std::abort();
    }
    return 0;
}
