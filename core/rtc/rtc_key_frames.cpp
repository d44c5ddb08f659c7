#include "core/rtc/rtc_key_frames.h"

#include "core/rtc/h264_assembler.h"

#include <chrono>

namespace zorv::core {

namespace {

int timerFor(qint64 waitUs)
{
    return waitUs > 0 ? int(qMin<qint64>(waitUs / 1000 + 1, std::numeric_limits<int>::max())) : 0;
}

} // namespace

bool takeTrackPacket(PictureAssembler& pictures, bool& keyWanted, const char* data, int size, qint64 nowUs)
{
    const QByteArrayView packet = data && size >= 1 && size <= 65536 ? QByteArrayView(data, size) : QByteArrayView();
    const bool waiting = pictures.takePacket(packet, nowUs);
    if (pictures.wantsKeyFrame(nowUs))
        keyWanted = true;
    return waiting || keyWanted;
}

qint64 steadyMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

KeyAsk askExplicitly(PictureAssembler& pictures, qint64 nowUs)
{
    if (pictures.mayAskKeyFrame(nowUs))
        return {true, 0};
    return {false, timerFor(pictures.microsBeforeNextAsk(nowUs))};
}

KeyAsk askOwed(PictureAssembler& pictures, qint64 nowUs)
{
    if (pictures.deferredAskDue(nowUs))
        return {true, 0};
    return {false, timerFor(pictures.microsBeforeNextAsk(nowUs))};
}

} // namespace zorv::core
