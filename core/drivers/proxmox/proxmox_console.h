#pragma once

#include "base/error.h"
#include "base/result.h"
#include "core/rfb/rfb_screen.h"
#include "core/wall/driver_paces.h"
#include "core/wall/live.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

struct Action;
struct Done;
struct Snapshot;
class ConsoleViewers;
namespace proxmox {
class GuestSide;
}

// A Proxmox guest's VNC console: one RFB screen per guest, opened through the guest's node
// (a fresh "vncproxy" ticket for every session, then RFB inside the node's "vncwebsocket" with
// the ticket's password), shared by every viewer's live picture, the wall's snapshots and
// typing. A console that does not let the program in is held as the guest's refusal for a
// while. The driver owns it. GUI thread only; every answer comes once, never before the call
// returns.
class ProxmoxConsole : public QObject {
    Q_OBJECT

public:
    ProxmoxConsole(proxmox::GuestSide& guest, const ProxmoxPace& paces, QObject* parent = nullptr);
    ~ProxmoxConsole() override;

    // The machine's one shared live object, for the wall.
    std::unique_ptr<OwnLive> makeLive();
    // One more viewer's live over the console, or a live that refuses why there is none.
    std::unique_ptr<Live> openLive(Live::Need need);
    // One picture of the guest's screen, packed, at most about `width` wide.
    void askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer);
    // The action kinds "keys", "ctrl_alt_del" and "text" through the console.
    void type(const Action& action, std::function<void(base::Result<Done>)> answer);
    // Ends every typing under way with "stopped".
    void stopTyping();
    // The wall's word before a viewer takes the keyboard and mouse.
    void setWallCheck(std::function<std::optional<base::Error>()> check);

    // The guest's Status may offer its screen: it runs, its console lets the program in, and
    // its number names it.
    bool mayOffer() const;
    // A failure of the console's sign-in while it is held.
    std::optional<base::Error> refusalNow() const;
    // Why the console's last session failed, until a picture comes: it tries again by itself.
    std::optional<base::Error> endedLast() const { return lastEnded; }
    // Another virtual machine took the guest's number: every viewer is ended with the failure,
    // the console given back for good and its kept picture forgotten.
    void guestLost(const base::Error& failure);
    // Ends every viewer's live with the failure; each says so on the next turn.
    void endViewers(const base::Error& failure);
    bool anyHoldsControl() const;
    // The width and height of the console's current picture; 0 x 0 before any.
    std::pair<int, int> pictureSize() const;

private:
    using WayAnswer = RfbScreen::Answer;

    std::optional<base::Error> whyNot() const;
    RfbScreen& screen();
    void wayIn(WayAnswer answer);
    void openWithTicket(quint64 generation, WayAnswer answer);
    void pictureCame(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects);
    void ended(const QString& code, const QString& message);
    void holdRefusal(const base::Error& failure);

    struct Kept {
        quint64 pictureNumber = 0;
        int width = 0;
        QByteArray bytes;
    };

    proxmox::GuestSide& guest;
    ProxmoxPace paces;
    std::unique_ptr<RfbScreen> console;
    ConsoleViewers* viewers = nullptr;
    std::function<std::optional<base::Error>()> wallCheck;
    std::optional<base::Error> refusal;
    std::optional<base::Error> lastEnded;
    qint64 refusalUntil = 0;
    quint64 picturesSeen = 0;
    quint64 picturesAtWayIn = 0; // picturesSeen when the last way in was handed out
    std::optional<Kept> kept;
};

// The failure of the console's sign-in in the guest's words: "auth_failed" and "no_password"
// become "bad_response" with "The guest's console does not let Zorv in: " and the message.
base::Error consoleFailure(const base::Error& failure);

} // namespace zorv::core
