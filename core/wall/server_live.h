#pragma once

#include "core/input/keys_down.h"
#include "core/rfb/screen_picture.h"
#include "core/wall/live.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <span>

namespace zorv::core {

class ServerConsole;

// One viewer's live picture of a machine whose screen comes through a server console (a VNC
// server, a Proxmox guest, a controller): the console's pictures go out packed, whole or as
// changes, and the viewer's keys and pointer go to the console with the input epoch it was
// given with control. Several viewers may share one console; each keeps its own control,
// keys and pointer. GUI thread only; every controlChanged comes on a later turn.
class ServerLive : public Live {
    Q_OBJECT
public:
    // Checks every checkPeriod ms that the console is still looked at and control still holds.
    ServerLive(ServerConsole* console, int checkPeriod, QObject* parent = nullptr);
    ~ServerLive() override;

    // A console picture and what changed in it (the owner forwards the console's pictures).
    void takePicture(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects);

    // The owner's last word before control is granted: an error refuses it.
    std::function<std::optional<base::Error>()> controlCheck;

    int pointerMode() const override;
    bool isOpen() const override;
    void askKeyFrame() override;
    void askControl(bool take) override;
    bool hasControl() const override;
    void key(std::uint16_t usage, bool down) override;
    void pointerAt(int x, int y) override;
    void pointerShifted(int dx, int dy) override;
    void button(int button, bool down) override;
    void wheel(int dx, int dy) override;
    void releaseAll() override;
    void close() override;

private:
    void check();
    void sendWhole(const bmc::aspeed::Picture& picture);
    void takePacked(std::span<const QByteArray> packed);
    void emitPicture(QByteArray packed, bool key);
    void controlAnswered(bool ok, std::int64_t epoch, const base::Error& error);
    void tellControl(bool on, const QString& code, const QString& message);
    void loseControl(const QString& code, const QString& message);
    void afterFailedSend();
    void sendPointer();
    void consoleEnded(const QString& code, const QString& message);
    void consoleGone();

    QPointer<ServerConsole> console;
    QTimer checkTimer;
    bool closedFlag = false;
    bool needWhole = true;
    int shownWidth = 0;
    int shownHeight = 0;
    std::int32_t pictureNumber = 0;
    QByteArray lastChange; // the last change sent, whose buffer the next one may take again
    std::int64_t epoch = 0;
    bool control = false;
    bool asking = false;
    bool giveBackAsked = false;
    bool letGoSent = false;
    KeysDown keys;
    std::uint8_t buttons = 0;
    int x = 16383;
    int y = 16383;
};

} // namespace zorv::core
