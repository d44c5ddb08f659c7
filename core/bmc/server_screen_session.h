#pragma once

#include "core/bmc/frame_assembly.h"
#include "core/bmc/server_screen.h"
#include "core/net/device_line.h"

#include <QtCore/QObject>

namespace zorv::core {

// One console session of a ServerScreen: its line and what the session learned. Owned by the
// screen while current; afterwards by itself until its line is gone. Destroying it calls the
// way in's givenBack first, which frees the controller's seat.
class ServerScreen::Session : public QObject {
public:
    // Bytes said to the console that had not gone out when last looked at. They are the
    // console's to take only once the line thread has taken them, so they are watched from when
    // the screen first saw that, not from when this thread handed them over.
    struct SendMark {
        qint64 position;         // the line's handed-over count right after a message
        qint64 takenSeenAt = -1; // screen time the line thread was first seen to have taken them
        bool release = false;    // the message let go of a key or a button
    };

    Session(const line::Road& road, const line::Limits& bounds, std::uint64_t number,
        std::function<void()> givenBack);
    ~Session() override;

    std::function<void()> givenBack;
    DeviceLine line;
    std::uint64_t number;
    std::vector<std::uint8_t> messageBuffer;
    FrameAssembly assembly;
    int picturesInFlight = 0;
    bool openingSent = false;
    bool passAccepted = false;
    bool pictureShown = false;
    bool keyboardAttached = false;
    bool lineEnded = false;
    std::vector<std::uint8_t> statusPayload;
    int echoesSent = 0;
    int unreadablePictures = 0;
    int picturesReceived = 0;
    qint64 firstPictureAt = 0;
    qint64 lastReceivedAt = 0;
    // While the reader is behind, incoming is held at the line: the console's quiet is counted
    // from when it was let in again, not through the time this program was not listening.
    bool incomingHeld = false;
    qint64 letInAgainAt = 0;
    qint64 lastSentAt = 0;
    QByteArray sessionText;
    qint64 passAcceptedAt = -1;
    qint64 attachNotBefore = 0;
    bool heldAtServer = false;
    bool relativeMouse = false;
    std::int32_t reportNumber = 0;
    KeysDown keysHeld;
    std::uint8_t buttonsHeld = 0;
    int pointerX = 16383;
    int pointerY = 16383;
    std::deque<SendMark> sendMarks;
    qint64 lastReleaseLook = -1; // screen time of the last look at the releases' deadline
};

} // namespace zorv::core
