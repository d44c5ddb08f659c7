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
    struct ReleaseMark {
        qint64 position; // the line's handed-over count right after a report that let go of something
        qint64 deadline;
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
    std::deque<ReleaseMark> releaseMarks;
};

} // namespace zorv::core
