#include "core/rtc/h264_assembler.h"
#include "core/rtc/rtc_key_frames.h"
#include "platform/rtc/rtc.h"

#include <QTimer>

namespace zorv::core {

void paceKeyFrame(std::mutex& lock, PictureAssembler& pictures, int track, QTimer& keyTimer, bool owed)
{
    if (track < 0)
        return;
    KeyAsk ask;
    {
        std::lock_guard guard(lock);
        const qint64 now = steadyMicros();
        ask = owed ? askOwed(pictures, now) : askExplicitly(pictures, now);
    }
    if (ask.now && platform::rtc::isOpen(track))
        platform::rtc::askKeyFrame(track);
    // An explicit request leaves a running timer alone; the timer's own time-out restarts it.
    if (ask.timerMs > 0 && (owed || !keyTimer.isActive()))
        keyTimer.start(ask.timerMs);
}

} // namespace zorv::core
