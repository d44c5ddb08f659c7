#pragma once

#include <QtGlobal>

#include <mutex>

namespace zorv::core {

struct PictureAssembler;

// A track's packet as both sides take it under the mailbox lock: fed to the assembler (sizes
// outside 1 to 65536 as an empty packet), and a key frame noted as wanted when the stream
// needs one and the gap allows. True when the owner must be woken.
bool takeTrackPacket(PictureAssembler& pictures, bool& keyWanted, const char* data, int size, qint64 nowUs);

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

class QTimer;

namespace zorv::core {

// The owner's side of a key-frame request, shared by both WebRTC sides: decides under the
// mailbox lock (explicitly or, for the key timer's time-out, owed), then, with the lock
// released, asks the far end through the layer or starts the key timer. Nothing happens
// without a track.
void paceKeyFrame(std::mutex& lock, PictureAssembler& pictures, int track, QTimer& keyTimer, bool owed);

} // namespace zorv::core
