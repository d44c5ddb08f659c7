#pragma once

#include <QtGlobal>

namespace zorv::core {

struct PictureAssembler;

// The steady clock the WebRTC sides read, in microseconds.
qint64 steadyMicros();

// What the owner of a track does about a key-frame request, decided under its mailbox lock:
// ask the far end now, and/or start its single-shot key timer for timerMs (0: leave it).
struct KeyAsk {
    bool now = false;
    int timerMs = 0;
};

// An explicit request from the owner's thread (askKeyFrame): goes when the gap allows, else
// is owed and the timer is to fire once the gap has passed.
KeyAsk askExplicitly(PictureAssembler& pictures, qint64 nowUs);

// The key timer fired: an owed request goes when its time has come; the timer runs again
// only while the gap still has time to run.
KeyAsk askOwed(PictureAssembler& pictures, qint64 nowUs);

} // namespace zorv::core
