#include "core/drivers/proxmox/proxmox_console.h"

#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_console_ticket.h"
#include "core/drivers/proxmox/proxmox_guest_side.h"
#include "core/drivers/proxmox/proxmox_guest_status.h"
#include "core/drivers/proxmox/proxmox_requests.h"
#include "core/net/answer_soon.h"
#include "core/wall/console_limits.h"
#include "core/wall/console_rests.h"
#include "core/wall/console_viewers.h"
#include "core/wall/wall_records.h"

#include <array>

namespace zorv::core {

namespace {

base::Error guestStopped()
{
    return base::Error("no_picture", "The guest is stopped");
}

base::Error notRunning()
{
    return base::Error("no_picture", "The guest is not running");
}

// The guest's shared live object: a viewer's live through the console while the guest's
// driver is there and the live was not ended.
class ProxmoxOwnLive : public OwnLive {
public:
    explicit ProxmoxOwnLive(ProxmoxConsole* console) : console(console) {}

    std::unique_ptr<Live> openHandle(Live::Need need) override
    {
        if (ended)
            return refusingLive(endedWith);
        if (!console)
            return refusingLive(proxmox::goneFromWall());
        return console->openLive(need);
    }

    void end(const base::Error& error) override
    {
        if (ended)
            return;
        ended = true;
        endedWith = error;
        if (console)
            console->endViewers(error);
    }

    bool holdsControl() const override { return !ended && console && console->anyHoldsControl(); }

private:
    QPointer<ProxmoxConsole> console;
    bool ended = false;
    base::Error endedWith;
};

// "keys" that name the keyboard's Power key, as one part between commas exactly.
bool keysHoldPower(const QString& keys)
{
    return keys.split(QLatin1Char(',')).contains(QLatin1String("Power"));
}

} // namespace

base::Error consoleFailure(const base::Error& failure)
{
    if (failure.code == "auth_failed" || failure.code == "no_password")
        return base::Error("bad_response", QStringLiteral("The guest's console does not let Zorv in: ") + failure.messageText());
    return failure;
}

ProxmoxConsole::ProxmoxConsole(proxmox::GuestSide& guest, const ProxmoxPace& paces, QObject* parent)
    : QObject(parent), guest(guest), paces(paces)
{
}

ProxmoxConsole::~ProxmoxConsole()
{
    if (console)
        console->disconnect(this);
    delete viewers;
    console.reset();
}

std::unique_ptr<OwnLive> ProxmoxConsole::makeLive()
{
    return std::make_unique<ProxmoxOwnLive>(this);
}

std::optional<base::Error> ProxmoxConsole::whyNot() const
{
    if (std::optional<base::Error> failure = guest.identityFailure())
        return failure;
    const std::optional<Status> status = guest.lastStatus();
    if (!status)
        return base::Error("no_stream", "Looking at the guest");
    if (status->state != u"online" && status->state != u"no_signal") {
        return base::Error(status->error.code.isEmpty() ? QStringLiteral("unreachable") : status->error.code,
                           status->error.message.isEmpty() ? QStringLiteral("Device is unreachable")
                                                           : status->error.message);
    }
    if (guest.runningSeen() == false)
        return guestStopped();
    return std::nullopt;
}

bool ProxmoxConsole::mayOffer() const
{
    return guest.runningSeen() == true && !refusalNow() && !guest.identityFailure();
}

std::optional<base::Error> ProxmoxConsole::refusalNow() const
{
    if (refusal && guest.road().now() < refusalUntil)
        return refusal;
    return std::nullopt;
}

RfbScreen& ProxmoxConsole::screen()
{
    if (console)
        return *console;
    QPointer<ProxmoxConsole> self(this);
    auto askWayIn = [self](RfbScreen::Answer answer, RfbScreen::StillWanted stillWanted) {
        if (!self || (stillWanted && !stillWanted())) {
            answer(base::Error("stopped", "Nobody waits for the guest's screen any more"));
            return;
        }
        self->wayIn(std::move(answer));
    };
    auto pictures = [self](const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects) {
        if (self)
            self->pictureCame(picture, rects);
    };
    const RfbScreen::Limits limits = rfbLimitsOf(paces.console);
    console = std::make_unique<RfbScreen>(askWayIn, pictures, limits);
    console->retryDelay = consoleRests(paces.failurePace, paces.failureCeiling, limits);
    connect(console.get(), &ServerConsole::ended, this, &ProxmoxConsole::ended);
    viewers = new ConsoleViewers(console.get(), {}, this);
    viewers->controlCheck = [self]() -> std::optional<base::Error> {
        if (!self || !self->wallCheck)
            return std::nullopt;
        return self->wallCheck();
    };
    return *console;
}

void ProxmoxConsole::wayIn(WayAnswer answer)
{
    if (std::optional<base::Error> failure = guest.identityFailure())
        return answerSoon(this, [answer, failure] { answer(*failure); });
    if (guest.runningSeen() == false)
        return answerSoon(this, [answer] { answer(guestStopped()); });
    QPointer<ProxmoxConsole> self(this);
    proxmox::GuestSide::Ask status;
    status.path = QStringLiteral("status/current");
    status.phrase = QStringLiteral("look at this guest");
    guest.ofTheGuest(status, [self, answer](base::Result<QJsonValue> data) {
        if (!self)
            return answer(base::Error("stopped", "Nobody waits for the guest's screen any more"));
        if (!data)
            return answer(data.error());
        const proxmox::GuestState state = proxmox::readGuestState(*data);
        self->guest.sameGuest([self, answer, state](base::Result<quint64> generation) {
            if (!self)
                return answer(base::Error("stopped", "Nobody waits for the guest's screen any more"));
            if (!generation)
                return answer(generation.error());
            if (!state.running)
                return answer(notRunning());
            self->guest.sawGuest(state);
            if (!*state.running)
                return answer(notRunning());
            self->openWithTicket(*generation, answer);
        });
    });
}

void ProxmoxConsole::openWithTicket(quint64 generation, WayAnswer answer)
{
    proxmox::GuestSide::Ask ticket;
    ticket.method = "POST";
    ticket.path = QStringLiteral("vncproxy");
    // Hosts before the console password became the rule hand one out only when asked for it;
    // the oldest do not know the parameter, and are asked again without it.
    ticket.body = "websocket=1&generate-password=1";
    ticket.plainBody = "websocket=1";
    ticket.changes = true;
    ticket.generation = generation;
    ticket.phrase = QStringLiteral("open its console");
    QPointer<ProxmoxConsole> self(this);
    guest.ofTheGuest(ticket, [self, answer](base::Result<QJsonValue> data) {
        if (!self)
            return answer(base::Error("stopped", "Nobody waits for the guest's screen any more"));
        if (!data)
            return answer(data.error());
        base::Result<proxmox::ConsoleTicket> read = proxmox::readConsoleTicket(*data);
        if (!read)
            return answer(read.error());
        const ProxmoxRequests::Place place = self->guest.road().where();
        RfbScreen::WayIn way;
        way.url = place.address;
        way.knownByCertificate = place.knownByCertificate;
        way.certificate = place.certificate;
        way.path = proxmox::consolePath(self->guest.node(), self->guest.vmid(), *read);
        way.plainBytes = false;
        way.authorization = self->guest.road().wipedAuthorization();
        way.requestLentWhole = true;
        way.subprotocol = QByteArrayLiteral("binary");
        way.hasPassword = true;
        way.password = std::move(read->password);
        self->picturesAtWayIn = self->picturesSeen;
        answer(std::move(way));
    });
}

void ProxmoxConsole::pictureCame(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects)
{
    refusal.reset();
    lastEnded.reset();
    ++picturesSeen;
    if (viewers)
        viewers->takePicture(picture, rects);
}

void ProxmoxConsole::ended(const QString& code, const QString& message)
{
    if (code.isEmpty()) {
        lastEnded.reset();
        return;
    }
    // A way in that never went tells nothing of the guest: it is said of the host.
    lastEnded = code == u"devozid:not_sent"
                    ? base::Error(code, QStringLiteral("The Proxmox host was still busy with this program's other "
                                                       "requests: its console was not asked for yet"))
                    : base::Error(code, message);
    // Whoever watches the screen is told why it went, as the card is; a viewer asks again and
    // comes back with the console. A way in still on its way is no failure.
    if (viewers && code != u"no_stream")
        viewers->endAll(*lastEnded);
    if (console && (console->lastEnd() == 1 || console->lastEnd() == 2))
        guest.road().markFailure(code.toStdString());
    // Proxmox hands out a ticket for a guest that stopped meanwhile, and its console then ends
    // before it shows anything: the guest is looked at again at once, so its card says so.
    if (code == u"dropped" && picturesSeen == picturesAtWayIn)
        guest.lookSoon();
    holdRefusal(base::Error(code, message));
}

void ProxmoxConsole::holdRefusal(const base::Error& failure)
{
    if (failure.code != "bad_response" && failure.code != "auth_failed" && failure.code != "no_password")
        return;
    refusal = consoleFailure(failure);
    refusalUntil = guest.road().now() + paces.console.failureWaits[0];
}

std::unique_ptr<Live> ProxmoxConsole::openLive(Live::Need need)
{
    if (std::optional<base::Error> failure = whyNot(); failure && failure->code != "no_stream")
        return refusingLive(*failure);
    screen();
    return viewers->open(need, paces.liveTick);
}

void ProxmoxConsole::endViewers(const base::Error& failure)
{
    if (viewers)
        viewers->endAll(failure);
}

void ProxmoxConsole::guestLost(const base::Error& failure)
{
    endViewers(failure);
    kept.reset();
    lastEnded.reset();
    if (!console)
        return;
    console->disconnect(this);
    RfbScreen* old = console.release();
    old->leave();
    old->deleteLater();
    if (viewers) {
        viewers->deleteLater();
        viewers = nullptr;
    }
}

bool ProxmoxConsole::anyHoldsControl() const
{
    return viewers && viewers->anyHoldsControl();
}

std::pair<int, int> ProxmoxConsole::pictureSize() const
{
    if (!console || console->pictures().pixels.empty())
        return {0, 0};
    return {console->pictures().width, console->pictures().height};
}

void ProxmoxConsole::setWallCheck(std::function<std::optional<base::Error>()> check)
{
    wallCheck = std::move(check);
}

void ProxmoxConsole::askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer)
{
    if (std::optional<base::Error> failure = whyNot())
        return answerSoon(this, [answer, failure] { answer(*failure); });
    RfbScreen& on = screen();
    if (std::optional<base::Error> failure = on.state()) {
        holdRefusal(*failure);
        const base::Error told = consoleFailure(*failure);
        return answerSoon(this, [answer, told] { answer(told); });
    }
    int shown = on.pictures().width;
    static constexpr std::array<int, 3> steps{480, 640, 960};
    for (const int step : steps) {
        if (step >= width) {
            shown = std::min(shown, step);
            break;
        }
    }
    if (kept && kept->pictureNumber == picturesSeen && kept->width == shown) {
        const QByteArray bytes = kept->bytes;
        return answerSoon(this, [answer, bytes] { answer(Snapshot{bytes, true, false, std::nullopt}); });
    }
    QPointer<ProxmoxConsole> self(this);
    const quint64 seen = picturesSeen;
    on.watch(width, [self, answer, seen, shown](base::Result<QByteArray> picture) {
        if (!self)
            return;
        if (picture) {
            self->kept = Kept{seen, shown, *picture};
            const QByteArray bytes = *picture;
            return answerSoon(self, [answer, bytes] { answer(Snapshot{bytes, true, false, std::nullopt}); });
        }
        const base::Error told = consoleFailure(picture.error());
        answerSoon(self, [answer, told] { answer(told); });
    });
}

void ProxmoxConsole::type(const Action& action, std::function<void(base::Result<Done>)> answer)
{
    if (std::optional<base::Error> failure = whyNot(); failure && failure->code != "no_stream")
        return answerSoon(this, [answer, failure] { answer(*failure); });
    if (action.kind == u"keys" && keysHoldPower(action.combo)) {
        return answerSoon(this, [answer] {
            answer(base::Error("invalid", "The keyboard's Power key is not sent. A machine's power is under Power."));
        });
    }
    QPointer<ProxmoxConsole> self(this);
    auto stillWanted = [self] { return self && !self->guest.identityFailure(); };
    auto done = [answer](base::Result<void> result) {
        if (result)
            answer(Done{});
        else
            answer(consoleFailure(result.error()));
    };
    if (action.kind == u"keys")
        screen().press(action.combo, stillWanted, done);
    else if (action.kind == u"ctrl_alt_del")
        screen().press(QStringLiteral("ControlLeft,AltLeft,Delete"), stillWanted, done);
    else
        screen().type(action.typed, stillWanted, done, action.enter);
}

void ProxmoxConsole::stopTyping()
{
    if (console)
        console->stopTyping();
}

} // namespace zorv::core
