// The SDP readers over any bytes: they never fail, and what they choose keeps its promises.
#include "core/rtc/sdp_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zorv::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const sdp::Split split = sdp::split(text);
    if (split.text.size() > text.size() + text.count('\n') + 1)
        std::abort();
    for (const QByteArray& candidate : split.candidates)
        if (!candidate.startsWith("candidate:"))
            std::abort();
    for (const QList<int>& allowed : {QList<int>{}, QList<int>{96, 97, 98}}) {
        if (const auto video = sdp::chooseVideo(text, allowed)) {
            if (video->payloadType < 96 || video->payloadType > 127 || video->mid.isEmpty() || video->mid.size() > 64)
                std::abort();
            if (!allowed.isEmpty() && !allowed.contains(video->payloadType))
                std::abort();
            if (video->sps.isEmpty() != video->pps.isEmpty())
                std::abort();
        }
        if (const auto video = sdp::chooseVideo(split.text, allowed))
            (void)video;
    }
    if (const auto mid = sdp::applicationMid(text))
        if (!sdp::oneApplicationSection(text))
            std::abort();
    return 0;
}
