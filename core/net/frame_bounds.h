#pragma once

#include <QtCore/QByteArray>

namespace zorv::core::websocket {

// Follows where the device's frames lie in the bytes a line reads, the answer head first, so
// that a large frame can be read into memory of its own. Only a guide for cutting the bytes
// into pieces: what the frames mean is read elsewhere. A stream it cannot follow (a head past
// its bound, a masked frame, one over the largest) leaves it lost for good.
class FrameBounds {
public:
    explicit FrameBounds(qint64 largestFrame) : largest(largestFrame) {}

    // The next bytes read, in order.
    void passed(const char* data, qint64 size);

    bool lost() const { return isLost; }
    // Whether the next byte starts a frame.
    bool atFrameStart() const { return !isLost && frames >= 0 && next == total && cut.isEmpty(); }
    // Bytes left of the frame under way; 0 at a frame's start, while the head is read, or lost.
    qint64 leftOfFrame() const { return isLost || frames < 0 || next <= total ? 0 : next - total; }
    // Whether the last frame whose head was read carried large at least.
    bool lastCarried(qint64 large) const { return lastPayload >= large; }

    // The whole size (header and payload) of a server frame starting with the have bytes of
    // header; 0 while they do not yet tell, -1 when the frame cannot be followed.
    static qint64 frameSize(const unsigned char* header, qint64 have, qint64 largest);

private:
    qint64 largest;
    qint64 total = 0;  // bytes passed so far
    qint64 frames = -1; // where frames begin (-1: the head's end not yet found)
    qint64 next = 0;   // where the next frame's header begins
    qint64 lastPayload = 0;
    QByteArray head;   // the head so far, while frames < 0
    QByteArray cut;    // the start of a header that the last bytes cut off
    bool isLost = false;
};

} // namespace zorv::core::websocket
