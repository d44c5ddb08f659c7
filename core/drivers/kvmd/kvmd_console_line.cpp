#include "core/drivers/kvmd/kvmd_console_line.h"

#include "core/drivers/kvmd/kvmd_events.h"
#include "core/net/answer_soon.h"
#include "core/net/device_asker.h"
#include "core/net/tls_checks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace zorv::core {

using End = line::End;

namespace {

constexpr int firstModifier = 224; // left Control
constexpr int lastModifier = 231;  // right GUI

DeviceLine::Road roadOf(const KvmdConsoleLine::WayIn& way)
{
    DeviceLine::Road road;
    road.url = way.url;
    road.target = way.query.isEmpty() ? QByteArray("/api/ws") : "/api/ws?" + way.query;
    road.cookie = way.cookie;
    road.noCredential = way.cookie.isEmpty(); // a device whose sign-in is switched off
    road.pinned = way.knownByCertificate;
    road.pinnedDigest = way.certificate;
    return road;
}

DeviceLine::Limits limitsOf(const KvmdConsoleLine::Paces& paces)
{
    DeviceLine::Limits limits;
    limits.openMs = quint32(std::max(paces.openWithin, 0));
    limits.outgoingRoom = paces.outgoingRoom;
    limits.closeWaitMs = quint32(std::max(paces.closeWithin, 0));
    limits.sendTimeoutMs = paces.outgoingWait;
    limits.largestMessage = 65536;
    limits.bytesPerSecond = 1048576;
    limits.messagesPerSecond = 2000;
    return limits;
}

QByteArray tokenOf(const QByteArray& cookie)
{
    const qsizetype equals = cookie.indexOf('=');
    return equals < 0 ? QByteArray() : cookie.mid(equals + 1);
}

// How the end of the line is told to the viewer.
base::Error endOf(End why)
{
    switch (why) {
    case End::NotAsked:
        return {"bad_response", "What was to be asked of the device for keyboard and mouse is not fit to be sent"};
    case End::TlsDamaged: return tlsDamaged();
    case End::NotReached: return DeviceAsker::unreachableError();
    case End::CertificateUnread: return DeviceAsker::certUnreadableError();
    case End::CertificateChanged: return DeviceAsker::certMismatchError();
    case End::CertificateUntrusted: return DeviceAsker::certUntrustedError();
    case End::CertificateOfUnknownSigner: return DeviceAsker::certSignerError();
    case End::Silent: return DeviceAsker::timeoutError();
    case End::SignedOut:
    case End::Refused:
        return {"auth_failed", "The device did not accept the session for keyboard and mouse"};
    case End::NotLetIn: return {"bad_response", "The device did not open a line for keyboard and mouse"};
    case End::Misbehaved: return {"dropped", "The device sent what this program does not accept"};
    case End::TakesNothing: return {"dropped", "The device stopped taking keyboard and mouse"};
    case End::Late: return {"timeout", "The device did not take keyboard and mouse in time"};
    case End::Fell: break;
    }
    return DeviceAsker::droppedError();
}

QByteArray keyUp(int usage)
{
    return kvmd::keyBinary(usage, false).value_or(QByteArray());
}

QByteArray buttonUp(int button)
{
    return kvmd::buttonBinary(button, false).value_or(QByteArray());
}

} // namespace

KvmdConsoleLine::KvmdConsoleLine(WayIn way, Paces paces, QObject* parent)
    : QObject(parent), device(roadOf(way), limitsOf(paces)), pinger(this), answerTimer(this),
      sessionToken(tokenOf(way.cookie))
{
    pinger.setObjectName(QStringLiteral("pinger"));
    pinger.setInterval(paces.pingEvery);
    answerTimer.setObjectName(QStringLiteral("answer timer"));
    answerTimer.setSingleShot(true);
    answerTimer.setInterval(paces.answerWithin);
    connect(&device, &DeviceLine::letIn, this, &KvmdConsoleLine::letIn);
    connect(&device, &DeviceLine::heard, this, &KvmdConsoleLine::heard);
    connect(&device, &DeviceLine::ended, this, &KvmdConsoleLine::lineEnded);
    connect(&pinger, &QTimer::timeout, this, [this] {
        if (state == State::open)
            device.sendText(kvmd::pingJson());
    });
    connect(&answerTimer, &QTimer::timeout, this, &KvmdConsoleLine::silent);
    answerSoon(this, [this] {
        if (state != State::ended)
            device.open();
    });
}

KvmdConsoleLine::~KvmdConsoleLine()
{
    if (state == State::ended)
        return;
    disconnect(&device, nullptr, this, nullptr);
    releaseAll();
    device.close();
}

void KvmdConsoleLine::letIn()
{
    if (state != State::opening)
        return;
    state = State::open;
    pinger.start();
    answerTimer.start();
    Q_EMIT opened();
}

void KvmdConsoleLine::heard()
{
    if (state != State::open)
        return;
    answerTimer.start();
    releaseUnconfirmed = false;
}

void KvmdConsoleLine::silent()
{
    if (state != State::open)
        return;
    device.drop();
    const base::Error error = DeviceAsker::timeoutError();
    end(error.codeText(), error.messageText());
}

void KvmdConsoleLine::lineEnded(End why)
{
    const base::Error error = endOf(why);
    end(error.codeText(), error.messageText());
}

void KvmdConsoleLine::stopAll()
{
    state = State::ended;
    pinger.stop();
    answerTimer.stop();
    keysDown.clear();
    buttonsDown.clear();
    keysHeldBack.clear();
    buttonsHeldBack.clear();
    releaseUnconfirmed = false;
}

void KvmdConsoleLine::end(const QString& code, const QString& message)
{
    if (state == State::ended)
        return;
    const bool leftDown = !keysDown.isEmpty() || !buttonsDown.isEmpty() || releaseUnconfirmed;
    stopAll();
    Q_EMIT closed(code, message, leftDown);
}

bool KvmdConsoleLine::modifierHeldBack() const
{
    return std::any_of(keysHeldBack.begin(), keysHeldBack.end(),
                       [](int usage) { return usage >= firstModifier && usage <= lastModifier; });
}

void KvmdConsoleLine::press(const QByteArray& event, int which, QList<int>& down, QList<int>& heldBack)
{
    if (down.contains(which) || heldBack.contains(which))
        return; // a repeat
    if (state == State::opening || modifierHeldBack()) {
        heldBack.append(which);
        return;
    }
    if (device.sendBytes(event))
        down.append(which);
}

void KvmdConsoleLine::release(const QByteArray& event, int which, QList<int>& down, QList<int>& heldBack)
{
    heldBack.removeOne(which);
    if (state == State::open && down.contains(which) && device.sendBytes(event)) {
        down.removeOne(which);
        releaseUnconfirmed = true;
    }
}

void KvmdConsoleLine::pressOrRelease(const std::optional<QByteArray>& event, int which, bool down,
                                     QList<int>& downList, QList<int>& heldBack)
{
    if (!event || state == State::ended)
        return;
    if (down)
        press(*event, which, downList, heldBack);
    else
        release(*event, which, downList, heldBack);
}

void KvmdConsoleLine::key(int usage, bool down)
{
    pressOrRelease(kvmd::keyBinary(usage, down), usage, down, keysDown, keysHeldBack);
}

void KvmdConsoleLine::button(int number, bool down)
{
    pressOrRelease(kvmd::buttonBinary(number, down), number, down, buttonsDown, buttonsHeldBack);
}

void KvmdConsoleLine::pointerAt(int x, int y)
{
    if (state == State::open)
        device.sendBytes(kvmd::moveBinary(x, y));
}

void KvmdConsoleLine::pointerShifted(int dx, int dy)
{
    if (state != State::open)
        return;
    for (const QByteArray& step : kvmd::relativeBinary(dx, dy))
        if (state != State::open || !device.sendBytes(step))
            return;
}

void KvmdConsoleLine::wheel(int dx, int dy)
{
    const std::optional<QByteArray> event = kvmd::wheelBinary(dx, dy);
    if (event && state == State::open)
        device.sendBytes(*event);
}

// False when it stopped: the line is not open or did not take a release.
bool KvmdConsoleLine::releaseEach(QList<int>& down, QList<int>& heldBack, QByteArray (*eventOf)(int))
{
    const QList<int> copy = down;
    for (auto it = copy.crbegin(); it != copy.crend(); ++it) {
        if (state != State::open || !device.sendBytes(eventOf(*it)))
            return false;
        down.removeOne(*it);
        releaseUnconfirmed = true;
        heldBack.append(*it);
    }
    return true;
}

void KvmdConsoleLine::releaseAll()
{
    if (releaseEach(buttonsDown, buttonsHeldBack, buttonUp))
        releaseEach(keysDown, keysHeldBack, keyUp);
}

bool KvmdConsoleLine::letGo(std::unique_ptr<KvmdConsoleLine>& owned, std::function<void()> leftDown,
                            std::function<void()> done)
{
    if (!owned || owned->state == State::ended) {
        if (KvmdConsoleLine* line = owned.release())
            line->deleteLater();
        answerSoon(QCoreApplication::instance(), [done = std::move(done)] {
            if (done)
                done();
        });
        return true;
    }
    KvmdConsoleLine* const line = owned.release();
    disconnect(&line->device, nullptr, line, nullptr);
    line->releaseAll();
    const bool nothingHeld = line->keysDown.isEmpty() && line->buttonsDown.isEmpty();
    const bool unconfirmed = line->releaseUnconfirmed;
    line->stopAll();
    const bool closeSent = line->device.close();
    const bool watch = nothingHeld && closeSent && unconfirmed;
    connect(&line->device, &DeviceLine::gone, line,
            [line, watch, leftDown = std::move(leftDown), done = std::move(done)](bool arrived) {
                if (watch && !arrived && leftDown)
                    leftDown();
                if (done)
                    done();
                line->deleteLater();
            });
    line->setParent(QCoreApplication::instance());
    return nothingHeld && (closeSent || !unconfirmed);
}

} // namespace zorv::core
