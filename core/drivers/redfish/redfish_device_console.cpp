// The server's screen through its controller: over RFB on an OpenBMC controller's "/kvm/0",
// or through the controller's own web console; one console shared by every viewer, the
// wall's snapshots and the typing of keys and text.
#include "core/drivers/redfish/redfish_device.h"

#include "core/actions/action.h"
#include "core/bmc/console_seats.h"
#include "core/bmc/server_screen.h"
#include "core/drivers/redfish/redfish_console_rules.h"
#include "core/drivers/redfish/redfish_own_live.h"
#include "core/net/answer_soon.h"
#include "core/rules/redfish_paths.h"
#include "core/wall/console_limits.h"
#include "core/wall/console_rests.h"
#include "core/wall/server_live.h"

#include <QTimer>

#include <algorithm>

namespace zorv::core {

namespace {

base::Error noPicture()
{
    return base::Error("no_picture", "A management controller has no picture of the screen");
}

base::Error nobodyWaits()
{
    return base::Error("stopped", "Nobody waits for the server's screen any more");
}

ServerScreen::Limits screenLimitsOf(const RedfishPace& paces)
{
    ServerScreen::Limits limits;
    limits.givenBackAfter = paces.screenGivenBackAfter;
    limits.quietAfter = paces.screenQuietAfter;
    std::copy(paces.screenFailureWaits.begin(), paces.screenFailureWaits.end(), limits.failureWaits);
    limits.noPictureWait = paces.screenNoPictureWait;
    limits.heldWait = paces.screenHeldWait;
    limits.lineOpening = paces.screenLineOpening;
    limits.timeUpAge = paces.screenTimeUpAge;
    limits.lineStall = paces.screenLineStall;
    limits.message60Gap = paces.screenMessage60Gap;
    limits.watchInterval = paces.screenWatchInterval;
    limits.lineClosing = paces.screenLineClosing;
    limits.statusEchoes = paces.screenStatusEchoes;
    limits.unreadablePictures = paces.screenUnreadablePictures;
    limits.sizeChangesAllowed = paces.screenSizeChangesAllowed;
    limits.inputWait = paces.screenInputWait;
    limits.takenElsewhereWait = paces.screenTakenElsewhereWait;
    limits.attachWait = paces.screenAttachWait;
    limits.sendBacklog = paces.screenSendBacklog;
    limits.releaseDeadline = paces.screenReleaseDeadline;
    limits.combinationHold = paces.screenCombinationHold;
    limits.typingHold = paces.screenTypingHold;
    limits.typingCheckPeriod = paces.screenTypingCheckPeriod;
    limits.lineRoom = paces.screenLineRoom;
    return limits;
}

// The width a snapshot is made at: the first of 480, 640 and 960 that holds the asked width,
// when it is smaller than the picture; else the picture's own.
int bucketOf(int asked, int pictureWidth)
{
    for (const int bucket : {480, 640, 960}) {
        if (bucket >= asked)
            return std::min(bucket, pictureWidth);
    }
    return pictureWidth;
}

} // namespace

std::unique_ptr<OwnLive> RedfishDevice::makeLive()
{
    return std::make_unique<RedfishOwnLive>(this);
}

std::optional<base::Error> RedfishDevice::refusal() const
{
    if (otherServerError)
        return otherServerError;
    if (cardAsks)
        return base::Error("another_machine",
            "Nothing was sent: the server at this address gives a number of its own now (its UUID), and its card asks "
            "first whether it is the server the card was added for. Answer the card's question, or change the card "
            "and type its password.");
    return std::nullopt;
}

bool RedfishDevice::noWayToTheScreen() const
{
    return rfbPath.isEmpty() && (openBmc || (webConsoleKnown && !hasWebConsole));
}

bool RedfishDevice::screenUsable() const
{
    return !noWayToTheScreen() && !screenTrouble() && !refusal();
}

std::optional<base::Error> RedfishDevice::screenTrouble() const
{
    if (trouble && clock.elapsed() < restUntil)
        return trouble;
    return std::nullopt;
}

void RedfishDevice::keepTrouble(const base::Error& error)
{
    if (!error.is("no_picture") && !error.is("console_held"))
        return;
    trouble = error;
    restUntil = clock.elapsed() + std::max(paces.screenNoPictureWait, paces.screenHeldWait);
}

void RedfishDevice::learnTheConsole(const std::optional<QJsonObject>& manager)
{
    const QString path = manager ? redfish::kvmPathOf(*manager) : QString();
    controllerKnown = true;
    openBmc = manager && redfish::isOpenBmc(*manager);
    if (openBmc) {
        webConsoleKnown = true;
        hasWebConsole = false;
    }
    if (path == rfbPath)
        return;
    rfbPath = path;
    if (!console || consoleIsRfb == !rfbPath.isEmpty())
        return;
    endTheViewers(base::Error("no_input", "This server's controller has changed since: ask for its screen again"));
    dropTheConsole();
    cachedSnapshot.reset();
    trouble.reset();
}

ServerConsole& RedfishDevice::screen()
{
    if (console)
        return *console;
    QPointer<RedfishDevice> self(this);
    auto pictures = [self](const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects) {
        if (self)
            self->pictureCame(picture, rects);
    };
    if (!rfbPath.isEmpty()) {
        auto way = [self](RfbScreen::Answer answer, RfbScreen::StillWanted stillWanted) {
            if (!self || (stillWanted && !stillWanted())) {
                answer(nobodyWaits());
                return;
            }
            self->rfbWay(std::move(answer));
        };
        const RfbScreen::Limits limits = rfbLimitsOf(paces.console);
        auto rfb = std::make_unique<RfbScreen>(way, pictures, limits);
        rfb->retryDelay = consoleRests(paces.reachBackoffBase, paces.reachBackoffCeiling, limits);
        console = std::move(rfb);
        consoleIsRfb = true;
    } else {
        const std::shared_ptr<ConsoleSeats> seats = paces.consoleSeats ? paces.consoleSeats : ConsoleSeats::shared();
        auto seat = [self]() -> std::optional<ConsoleSeats::Of> {
            if (!self)
                return std::nullopt;
            return ConsoleSeats::Of{self->address, redfish::machineOf(self->machine).second};
        };
        auto way = [self](ConsoleSeats::Reply reply, ConsoleSeats::MayStillUse stillWanted) {
            if (!self || (stillWanted && !stillWanted())) {
                reply(nobodyWaits());
                return;
            }
            self->askTheWay([reply = std::move(reply)](base::Result<ConsoleWay> way) mutable {
                if (!way.ok()) {
                    reply(way.takeError());
                    return;
                }
                ConsoleWay& handed = way.value();
                ConsoleWayIn in;
                in.address = handed.address;
                in.knownByCertificate = handed.knownByCertificate;
                in.certificate = handed.certificate;
                in.cookie = handed.cookies;
                in.pass = handed.pass;
                in.clientIp = handed.clientIp;
                in.serverIp = handed.serverIp;
                in.session = handed.consoleSession;
                in.reconnect = handed.reconnect;
                in.givenBack = std::move(handed.giveBack);
                reply(std::move(in));
            });
        };
        console = std::make_unique<ServerScreen>(seats->asker(seat, way), pictures, screenLimitsOf(paces));
        consoleIsRfb = false;
    }
    connect(console.get(), &ServerConsole::ended, this, [this](const QString& code, const QString& message) {
        if (code.isEmpty()) {
            consoleEnded.reset();
        } else {
            consoleEnded = base::Error(code, message);
            // Whoever watches the screen is told why it went, as the card is; a viewer asks
            // again and comes back with the console. A way in still on its way is no failure.
            if (code != u"no_stream")
                endTheViewers(*consoleEnded);
        }
        keepTrouble(base::Error(code, message));
    });
    return *console;
}

void RedfishDevice::dropTheConsole()
{
    if (!console)
        return;
    console->disconnect(this);
    console->leave();
    console.reset();
    consoleEnded.reset();
}

void RedfishDevice::rfbWay(RfbScreen::Answer answer)
{
    if (std::optional<base::Error> refused = refusal()) {
        answerSoon(this, [answer = std::move(answer), error = *refused] { answer(error); });
        return;
    }
    if (rfbPath.isEmpty()) {
        answerSoon(this, [answer = std::move(answer)] {
            answer(base::Error("no_picture", "This controller announces no console"));
        });
        return;
    }
    auto held = std::make_shared<RfbScreen::Answer>(std::move(answer));
    whichServerForTheConsole(1, [this, held](std::optional<base::Error> wrong) {
        const RfbScreen::Answer answer = std::exchange(*held, nullptr);
        if (wrong) {
            answer(*wrong);
            return;
        }
        if (token.isEmpty() || (!machine.isEmpty() && token != acceptedToken)) {
            answer(base::Error("no_stream", "The controller signed this program in anew while it was asked which server it is"));
            return;
        }
        RfbScreen::WayIn in;
        in.url = address;
        in.knownByCertificate = knownByCertificate;
        in.certificate = certificate;
        in.authToken = token;
        in.path = rfbPath.toLatin1();
        answer(std::move(in));
    });
}

void RedfishDevice::whichServerForTheConsole(int tries, std::function<void(std::optional<base::Error>)> done)
{
    auto failed = [this, tries, done](const base::Error& error) {
        static const QStringList ending{QStringLiteral("auth_failed"), QStringLiteral("no_password"),
            QStringLiteral("no_sign_in"), QStringLiteral("another_machine"), QStringLiteral("unreachable"),
            QStringLiteral("timeout"), QStringLiteral("dropped"), QStringLiteral("cert_mismatch"),
            QStringLiteral("cert_invalid"), QStringLiteral("stopped"), QStringLiteral("devozid:tls_damaged")};
        if (ending.contains(error.codeText()))
            done(error);
        else if (machine.isEmpty())
            done(std::nullopt);
        else if (tries < paces.consoleCheckTries)
            QTimer::singleShot(paces.consoleCheckPause, this, [this, tries, done] { whichServerForTheConsole(tries + 1, done); });
        else
            done(error);
    };
    find(false, [this, failed, done](base::Result<Places> found) {
        if (!found.ok()) {
            failed(found.error());
            return;
        }
        checkedRead(found->system, true, 0, [this, failed, done](base::Result<QJsonObject> system, Checked) {
            if (!system.ok()) {
                failed(system.error());
                return;
            }
            done(cardAsks ? refusal() : std::nullopt);
        });
    });
}

void RedfishDevice::askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer)
{
    const auto soon = [this, &answer](base::Result<QByteArray> result) {
        answerSoon(this, [answer = std::move(answer), result = std::move(result)]() mutable {
            if (!result.ok()) {
                answer(result.takeError());
                return;
            }
            Snapshot snapshot;
            snapshot.picture = std::move(result).value();
            snapshot.signal = true;
            answer(std::move(snapshot));
        });
    };
    if (std::optional<base::Error> refused = refusal())
        return soon(*refused);
    if (noWayToTheScreen())
        return soon(noPicture());
    ServerConsole& shown = screen();
    if (std::optional<base::Error> notNow = shown.state()) {
        keepTrouble(*notNow);
        return soon(*notNow);
    }
    const int bucket = bucketOf(width, shown.pictures().width);
    if (cachedSnapshot && cachedSnapshot->pictures == pictureCount && cachedSnapshot->bucket == bucket)
        return soon(cachedSnapshot->picture);
    QPointer<RedfishDevice> self(this);
    shown.watch(width, [self, count = pictureCount, bucket, answer = std::move(answer)](base::Result<QByteArray> watched) mutable {
        if (!self)
            return;
        if (watched.ok())
            self->cachedSnapshot = CachedSnapshot{count, bucket, watched.value()};
        answerSoon(self, [answer = std::move(answer), watched = std::move(watched)]() mutable {
            if (!watched.ok()) {
                answer(watched.takeError());
                return;
            }
            Snapshot snapshot;
            snapshot.picture = std::move(watched).value();
            snapshot.signal = true;
            answer(std::move(snapshot));
        });
    });
}

void RedfishDevice::typeOnTheScreen(const Action& action, std::function<void(base::Result<Done>)> answer)
{
    const auto soon = [this, &answer](const base::Error& error) {
        answerSoon(this, [answer = std::move(answer), error] { answer(error); });
    };
    if (std::optional<base::Error> refused = refusal())
        return soon(*refused);
    if (noWayToTheScreen())
        return soon(noPicture());
    if (action.kind == u"keys" && action.combo.split(u',').contains(QStringLiteral("Power")))
        return soon(base::Error("invalid", "The keyboard's Power key is not sent. A machine's power is under Power."));
    QPointer<RedfishDevice> self(this);
    auto allowed = [self] { return self && !self->refusal(); };
    auto finish = [answer = std::move(answer)](base::Result<void> done) {
        if (!done.ok())
            answer(done.takeError());
        else
            answer(Done{});
    };
    if (action.kind == u"keys")
        screen().press(action.combo, allowed, finish);
    else if (action.kind == u"ctrl_alt_del")
        screen().press(QStringLiteral("ControlLeft,AltLeft,Delete"), allowed, finish);
    else
        screen().type(action.typed, allowed, finish, action.enter);
}

std::unique_ptr<Live> RedfishDevice::openViewer(const Live::Need& need)
{
    if (std::optional<base::Error> refused = refusal())
        return refusedLive(*refused);
    if (noWayToTheScreen())
        return refusedLive(noPicture());
    auto live = std::make_unique<ServerLive>(&screen(), paces.liveInterval);
    live->shape(need);
    viewers.append(live.get());
    return live;
}

void RedfishDevice::endTheViewers(const base::Error& error)
{
    const QList<QPointer<ServerLive>> now = std::exchange(viewers, {});
    const QString code = error.codeText();
    const QString message = error.messageText();
    for (const QPointer<ServerLive>& viewer : now) {
        if (!viewer)
            continue;
        viewer->close();
        ServerLive* live = viewer.data();
        QTimer::singleShot(0, live, [live, code, message] { Q_EMIT live->closed(code, message); });
    }
}

void RedfishDevice::pictureCame(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects)
{
    trouble.reset();
    consoleEnded.reset();
    ++pictureCount;
    viewers.removeIf([](const QPointer<ServerLive>& viewer) { return viewer.isNull(); });
    // A viewer may go while it takes its picture; the copy keeps the walk safe.
    const QList<QPointer<ServerLive>> now = viewers;
    for (const QPointer<ServerLive>& viewer : now) {
        if (viewer)
            viewer->takePicture(picture, rects);
    }
}

void RedfishDevice::letGoOfTheScreen()
{
    answerSoon(this, [this] {
        const std::optional<base::Error> refused = refusal();
        if (!refused)
            return;
        stop();
        endTheViewers(*refused);
        dropTheConsole();
        cachedSnapshot.reset();
    });
}

void RedfishDevice::stop()
{
    if (console)
        console->stopTyping();
}

} // namespace zorv::core
