#include "core/drivers/vnc/vnc_device.h"

#include "core/drivers/vnc/vnc_own_live.h"
#include "core/wall/console_viewers.h"
#include "core/drivers/vnc/vnc_status.h"
#include "core/net/answer_soon.h"
#include "core/rules/vnc_address.h"
#include "core/wall/console_limits.h"
#include "core/wall/wall_records.h"

#include <QCryptographicHash>
#include <QPointer>

namespace zorv::core {

namespace {

base::Error nobodyWaits()
{
    return base::Error("stopped", "Nobody waits for the VNC server any more");
}

} // namespace

VncDevice::VncDevice(Where where, const QString& password, Pace pace, QObject* parent)
    : OwnDevice(parent),
      where(std::move(where)),
      pace(std::move(pace)),
      signIn(this->where.address, password, this->pace),
      retries(this->pace)
{
    clock.start();
    probe = new VncGreetingProbe({this->where.address, this->where.knownByCertificate, this->where.pin}, this->pace,
        [this] { return now(); }, this);

    QPointer<VncDevice> self(this);
    auto askWayIn = [self](RfbScreen::Answer answer, RfbScreen::StillWanted stillWanted) {
        if (!self || (stillWanted && !stillWanted())) {
            answer(nobodyWaits());
            return;
        }
        self->way(std::move(answer));
    };
    auto pictures = [self](const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects) {
        if (self)
            self->viewers->takePicture(picture, rects);
    };
    console = std::make_unique<RfbScreen>(askWayIn, pictures, rfbLimitsOf(this->pace.console));
    console->retryDelay = [self](const QString& code, bool wasUp, qint64 openedFor) -> qint64 {
        return self ? self->retryAfter(code, wasUp, openedFor) : 0;
    };
    viewers = new ConsoleViewers(console.get(), [self] {
        // A viewer ends the slowing of a server that drops its connections: it is tried at once.
        if (!self || !self->retries.slowing(self->now()))
            return;
        self->retries.stopSlowing();
        self->console->retryNow();
        self->console->state();
    }, this);
    // A session that ends with a failure ends every viewer's live with its words, so that a
    // console says why the screen went, as the card does, rather than going on showing the last
    // picture as live; a viewer asks again and comes back with the console. A session given back
    // (no code), or a way in still on its way, is no failure.
    connect(console.get(), &RfbScreen::ended, this, [self](const QString& code, const QString& message) {
        if (self && !code.isEmpty() && code != u"no_stream")
            self->viewers->endAll(base::Error(code, message));
    });
    connect(console.get(), &RfbScreen::handshakeOver, this, &VncDevice::handshakeOver);
    connect(console.get(), &RfbScreen::certificateShown, this, &VncDevice::certificateShown);
    lookPoll.setInterval(50);
    connect(&lookPoll, &QTimer::timeout, this, &VncDevice::lookTick);
}

VncDevice::~VncDevice()
{
    lookPoll.stop();
    delete probe;
    console->disconnect(this);
    console->retryDelay = nullptr;
    console->leave();
    delete viewers;
    console.reset();
}

void VncDevice::useClock(std::function<std::int64_t()> clock)
{
    testClock = clock;
    console->useClock(std::move(clock));
}

std::int64_t VncDevice::now() const
{
    return testClock ? testClock() : clock.elapsed();
}

QUrl VncDevice::lineUrl(const QString& address)
{
    return vnc::lineUrl(address);
}

void VncDevice::forgetSignIns(const QString& address, const QString& password, const Pace& pace)
{
    VncSignIn::forget(address, password, pace);
}

bool VncDevice::saysUnreachable(const base::Error& error)
{
    return error.code == "dropped" || error.code == "stopped";
}

std::optional<base::Error> VncDevice::pacingRefusal() const
{
    return signIn.refusal();
}

base::Result<void> VncDevice::beforePassword()
{
    return signIn.beforePassword();
}

void VncDevice::way(RfbScreen::Answer answer)
{
    // Answered on a later turn, never inside the screen's call that asked.
    auto deliver = [this, &answer](base::Result<RfbScreen::WayIn> result) {
        auto held = std::make_shared<base::Result<RfbScreen::WayIn>>(std::move(result));
        answerSoon(this, [answer = std::move(answer), held] { answer(std::move(*held)); });
    };
    signIn.wayAsked();
    RfbScreen::WayIn in;
    in.url = vnc::lineUrl(where.address);
    in.knownByCertificate = where.knownByCertificate;
    in.certificate = where.pin;
    in.plainBytes = true;
    in.hasPassword = true;
    if (signIn.hasPassword()) {
        if (std::optional<base::Error> refused = signIn.refusal())
            return deliver(std::move(*refused));
        in.password = signIn.passwordCopy();
        QPointer<VncDevice> self(this);
        in.beforePassword = [self]() -> base::Result<void> {
            if (!self)
                return nobodyWaits();
            return self->beforePassword();
        };
    }
    signIn.wayGiven();
    deliver(std::move(in));
}

std::int64_t VncDevice::retryAfter(const QString& code, bool wasUp, std::int64_t openedFor)
{
    const VncSignIn::Ended ended = signIn.sessionEnded(code);
    if (ended.answered)
        probe->serverAnswered();
    return retries.after(code, wasUp, console->endedByFarEnd(), openedFor, ended.wait, now());
}

void VncDevice::handshakeOver()
{
    signIn.handshakeOver();
    retries.handshakeOver();
    probe->serverAnswered();
}

void VncDevice::certificateShown(const QByteArray& der)
{
    if (certificateTold || !where.knownByCertificate
        || QCryptographicHash::hash(der, QCryptographicHash::Sha256) != where.pin)
        return;
    certificateTold = true;
    Q_EMIT showedItsCertificate(der);
}

VncScreenFacts VncDevice::screenFacts() const
{
    VncScreenFacts facts;
    facts.open = console->isOpen();
    facts.width = console->width();
    facts.height = console->height();
    facts.name = console->devozidName();
    facts.version = console->version();
    facts.resting = console->restingTrouble();
    facts.trying = console->troubleWhileTrying();
    return facts;
}

Status VncDevice::status() const
{
    return vncStatus(screenFacts(), retries, VncProbeFacts{probe->unreachable(), probe->error()}, now());
}

bool VncDevice::lookDue() const
{
    return lastLookAt == -1 || now() - lastLookAt > pace.lookEvery;
}

void VncDevice::look()
{
    if (looking)
        return;
    lastLookAt = now();
    retries.sawOpenFor(console->openFor());
    if (const std::optional<base::Error> resting = console->restingTrouble()) {
        const QString code = resting->codeText();
        if (code == u"auth_failed" || code == u"no_password")
            probe->probe(pace.probeAfterRefusal);
        else if (retries.droppedRepeatedly(code, lastLookAt))
            probe->probe(pace.probeAfterDrops);
    }
    if (console->peek() && !console->restingTrouble()) {
        looking = true;
        lookStartedAt = now();
        lookPoll.start();
        return;
    }
    answerSoon(this, [this] { Q_EMIT looked(); });
}

void VncDevice::lookTick()
{
    if (!looking) {
        lookPoll.stop();
        return;
    }
    if (!console->isOpen() && !console->restingTrouble() && now() - lookStartedAt < pace.lookWait)
        return;
    looking = false;
    lookPoll.stop();
    Q_EMIT looked();
}

void VncDevice::afterLook(int milliseconds, std::function<void(bool)> ended)
{
    if (!looking) {
        answerSoon(this, [ended = std::move(ended)] { ended(false); });
        return;
    }
    struct Once {
        std::function<void(bool)> ended;
        QMetaObject::Connection connection;
        bool fired = false;
    };
    auto once = std::make_shared<Once>();
    once->ended = std::move(ended);
    auto fire = [this, once] {
        if (once->fired)
            return;
        once->fired = true;
        QObject::disconnect(once->connection);
        once->ended(looking);
    };
    once->connection = connect(this, &OwnDevice::looked, this, fire);
    QTimer::singleShot(milliseconds, this, fire);
}

std::unique_ptr<OwnLive> VncDevice::makeLive()
{
    return std::make_unique<VncOwnLive>(viewers, pace.liveCheckPeriod);
}

} // namespace zorv::core
