#pragma once

#include <QPointer>

namespace zorv::core {

class JetKvmConnection;

// What the wall keeps for one JetKVM of this PC beyond the life of any device object made for
// it: a device made again for the same KVM still knows these. GUI thread only.
struct JetKvmKept {
    // The viewer's.
    bool inUse = false;      // the JetKVM's own console took it: it shows one viewer at a time
    bool notThrough = false; // the newest connection's offer went out and it never opened
    // The newest session ended without a word before the JetKVM spoke on it: a taking of it
    // would have gone untold, so no session is opened by itself (a new one takes the JetKVM from
    // whoever holds it) until Show here.
    bool untold = false;
    quint64 lastSerial = 0;  // the last connection serial handed out
    quint64 newestSerial = 0;
    bool offerWent = false;  // the newest connection sent its offer
    bool newestLetGo = true; // the newest connection was let go of
    QPointer<JetKvmConnection> newest;
    // Since when (ms since the epoch, this PC's clock) its console or its session is held
    // elsewhere; 0 while neither is. The JetKVM tells nobody when that holder lets it go.
    qint64 heldSince = 0;
    // The device's.
    bool sessionTaken = false; // another sign-in took the session: none signs in again by itself
    // The connections'.
    bool releaseOwed = false; // keys or buttons may still be held from an earlier connection
    bool pointerKnown = false; // an absolute position was ever sent
    int pointerX = 0;
    int pointerY = 0;
};

} // namespace zorv::core
