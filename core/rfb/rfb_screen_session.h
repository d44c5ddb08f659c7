#pragma once

#include "core/input/keys_down.h"
#include "core/net/device_line.h"
#include "core/rfb/rfb_reader.h"
#include "core/rfb/rfb_screen.h"

#include <QtCore/QObject>

namespace zorv::core {

// One connection of an RfbScreen: its line, its reader and what the session learned. Owned
// by the screen while current; afterwards by itself until its line is gone. Destroying it
// stops the reader and calls the way in's givenBack.
class RfbScreen::Session : public QObject {
public:
    Session(const line::Road& road, const line::Limits& bounds);
    ~Session() override;

    std::function<void()> givenBack;
    std::function<base::Result<void>()> beforePassword;
    DeviceLine line;
    std::shared_ptr<RfbReader> reader;

    bool lineEnded = false;
    bool readerBusy = false;     // bytes went to the reader and its turn has not come back yet
    bool endedWhileBusy = false; // the far end closed while the reader still had bytes
    int savedReason = 0;
    qint64 endedAt = -1;
    bool held = false;           // incoming bytes are held at the line
    bool requestOutstanding = false;
    bool probeSent = false;
    bool firstRequest = true;

    // Screen times, -1 while not yet; each silence time keeps the unread total of its moment.
    qint64 letInAt = -1;
    qint64 handshakeAt = -1;
    qint64 pauseUntil = -1;
    qint64 holdStart = -1;
    qint64 lastProgress = -1;
    qint64 lastBytesAt = -1;
    qint64 requestAt = -1;
    qint64 probeAt = -1;
    qint64 partialSince = -1;
    std::optional<std::int64_t> readerPartial; // the reader's own time of it
    // While incoming bytes wait on this program (held at the line, or fed to the reader and
    // its turn not back yet) the server's silence is not counted: since when, and how long
    // before.
    qint64 unreadSince = -1;
    qint64 unreadTotal = 0;
    qint64 bytesUnreadAt = 0;
    qint64 requestUnreadAt = 0;
    qint64 probeUnreadAt = 0;
    qint64 partialUnreadAt = 0;

    QString desktopName;
    int version = 0;
    int width = 0;
    int height = 0;
    std::uint64_t updatesFinished = 0;
    std::int64_t pictureTurns = 0;
    std::int64_t epoch = 0;

    // What this program last told the server is held.
    KeysDown keysHeld;
    std::uint8_t buttonsHeld = 0;
    int pointerX = 0;
    int pointerY = 0;
};

} // namespace zorv::core
