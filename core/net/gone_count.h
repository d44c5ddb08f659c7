#pragma once

#include <QtCore/QtGlobal>

#include <deque>

namespace zorv::core::line {

// How many of the bytes handed to a socket have left both the socket's own buffers and the
// system's send queue (sent and not yet acknowledged counts as gone), in the bytes handed
// over. Over TLS what the socket and the system hold is encrypted and larger than what it
// carries; the count maps it back through the pieces the socket sealed. Never counts a
// byte as gone before it left; counts low only within a sealed piece still leaving.
// Not thread-safe: its owner guards it.
class GoneCount {
public:
    // What a socket held at one moment, all taken together on the socket's own thread.
    struct Held {
        qint64 handed = 0; // bytes handed to the socket so far
        qint64 plain = 0;  // of those, still in its buffer as they were handed over
        qint64 sealed = 0; // encrypted bytes in its buffer
        qint64 sealedOut = 0; // encrypted bytes it passed to the system so far
        qint64 unsent = 0;    // bytes the system holds and has not sent
    };

    explicit GoneCount(bool encrypted = false) : encrypted(encrypted) {}

    // Takes a new moment. Bytes sealed since the last note count as one piece; noted just
    // before and just after each write, a piece is what that write sealed. Encrypted bytes
    // passed to the system and not told only make the count lower for a while.
    void note(const Held& now);
    // Gone as of the last note.
    qint64 gone() const { return floor; }
    // Gone as of the last note, with what the system holds unsent now (asked on another
    // thread, later): never less than gone().
    qint64 goneWith(qint64 unsentNow) const;

private:
    // Where a sealed piece ends: in encrypted bytes made and in bytes handed over.
    struct Seal {
        qint64 sealedEnd = 0;
        qint64 plainEnd = 0;
    };

    // Bytes gone once the system holds unsent of them no more than unsent.
    qint64 goneWhile(qint64 unsent) const;

    bool encrypted = false;
    Held last;
    qint64 passed = 0; // bytes handed over that left the plain buffer
    Seal left;         // the end of the last piece wholly gone
    std::deque<Seal> seals;
    qint64 floor = 0;
};

} // namespace zorv::core::line
