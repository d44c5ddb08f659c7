#include "core/net/device_line.h"

#include "base/wipe.h"
#include "core/journal/video_diagnostics.h"
#include "core/net/answer_soon.h"
#include "core/net/device_line_wire.h"
#include "core/net/line_threads.h"
#include "core/net/tls_checks.h"
#include "core/net/tls_sessions.h"
#include "core/net/websocket_frames.h"
#include "core/net/websocket_handshake.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QAbstractSocket>

#include <utility>

namespace zorv::core {

using line::Kind;

namespace {

// Frames of payloads up to this size are framed together while the Wire is busy, up to as
// many bytes as the Wire gathers into one write.
constexpr qsizetype joinedFrame = 4096;
constexpr qsizetype joinedAtMost = 65536;

// A copy that shares no buffer with the caller's, so that wiping it really zeroes it.
QByteArray ownCopy(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray() : QByteArray(bytes.constData(), bytes.size());
}

} // namespace

DeviceLine::DeviceLine(const Road& givenRoad, const Limits& givenLimits, QObject* parent)
    : QObject(parent), road(givenRoad), limits(givenLimits)
{
    road.authorization = ownCopy(givenRoad.authorization);
    clock.start();
    tls = tlsReady();
}

DeviceLine::~DeviceLine()
{
    hasEnded = true;
    base::wipe(road.authorization);
    if (!wire)
        return;
    if (!closeSent)
        cut();
    {
        QMutexLocker lock(&shared->mutex);
        shared->line = nullptr;
    }
    if (!sharedThread)
        releaseLineThread(thread);
    const bool graceful = closeSent && !goneEmitted;
    Wire* const w = wire;
    QMetaObject::invokeMethod(w, [w, graceful] { w->finish(graceful); }, Qt::QueuedConnection);
}

void DeviceLine::asServer()
{
    if (choosable() && !kindChosen) {
        kind = Kind::Server;
        kindChosen = true;
    }
}

void DeviceLine::asSignalling()
{
    if (choosable() && !kindChosen) {
        kind = Kind::Signalling;
        kindChosen = true;
    }
}

void DeviceLine::asSignalling(const QByteArray& asked)
{
    if (choosable() && line::protocolShaped(asked)) {
        kind = Kind::Signalling;
        protocol = asked;
        kindChosen = true;
    }
}

void DeviceLine::askProtocol(const QByteArray& asked)
{
    if (choosable() && kind != Kind::Server && kind != Kind::Signalling && line::protocolShaped(asked)) {
        kind = Kind::WebConsole;
        protocol = asked;
        kindChosen = true;
    }
}

void DeviceLine::askNoProtocol()
{
    if (choosable() && kind != Kind::Server && kind != Kind::Signalling) {
        kind = Kind::WebConsole;
        protocol.clear();
        kindChosen = true;
    }
}

void DeviceLine::plainBytes()
{
    if (choosable() && !kindChosen) {
        kind = Kind::PlainBytes;
        kindChosen = true;
    }
}

void DeviceLine::acceptTexts(qint64 most)
{
    if (choosable() && kind == Kind::Ordinary && most > 0)
        textsUpTo = std::min(most, limits.largestMessage);
}

void DeviceLine::onSharedThread()
{
    if (choosable())
        sharedThread = true;
}

void DeviceLine::open()
{
    if (opened || hasEnded)
        return;
    opened = true;
    if (!line::roadPasses(road, kind)) {
        failSoon(End::NotAsked);
        return;
    }
    if (wantsTls(tls, road.url)) {
        failSoon(End::TlsDamaged);
        return;
    }
    const bool usesTls = line::usesTls(road.url);
    if (usesTls && road.pinned && road.pinnedDigest.size() != 32) {
        failSoon(End::CertificateUnread);
        return;
    }
    const QString host = road.url.host(QUrl::FullyDecoded);
    const int port = road.url.port(line::defaultPort(road.url));
    thread = sharedThread ? sharedLineThread()
                          : lineThread(QStringLiteral("Zorv device line"), host + u':' + QString::number(port));
    if (!thread) {
        failSoon(End::NotReached);
        return;
    }
    reader = std::make_unique<websocket::FrameReader>(websocket::FrameReader::Rules{
        kind, limits.largestMessage, limits.bytesPerSecond, limits.messagesPerSecond,
        kind == Kind::Ordinary ? textsUpTo : 0});

    shared = std::make_shared<Shared>();
    shared->line = this;
    shared->count = line::GoneCount(usesTls);
    shared->readLimit = std::max<qint64>(limits.largestMessage + 14, 8196);
    shared->clock.start();
    if (kind == Kind::PlainBytes && taker) {
        shared->taker = std::move(taker);
        shared->takerRoom = std::move(takerRoom);
        shared->takerOn = true;
    }
    shared->heldByOwner = held;

    Wire::Setup setup;
    setup.host = host;
    setup.port = quint16(port);
    setup.tls = usesTls;
    setup.validPin = road.pinned && road.pinnedDigest.size() == 32 && usesTls;
    setup.pinned = road.pinned;
    setup.pinnedDigest = road.pinnedDigest;
    setup.readLimit = shared->readLimit;
    setup.drainLimit = limits.bytesPerSecond;
    setup.sendTimeoutMs = limits.sendTimeoutMs;
    setup.framed = kind != Kind::PlainBytes;
    setup.sharedThread = sharedThread;
    setup.resumes = usesTls && road.resumesTlsSession;
    if (usesTls)
        setup.sessionPlace = tls::sessionPlace(host, setup.port, setup.validPin, setup.pinnedDigest);
    if (setup.resumes) {
        setup.offer = tls::offerFor(setup.sessionPlace);
        sessionPlace = setup.sessionPlace;
        sessionTaken = setup.offer;
    }
    wire = new Wire(shared, setup);
    Wire* const w = wire;
    if (sharedThread)
        noteSharedLineWork(w, [w] { w->cutAtTheEnd(); });
    wire->moveToThread(thread);
    QMetaObject::invokeMethod(w, [w] { w->start(); }, Qt::QueuedConnection);

    QTimer::singleShot(std::chrono::milliseconds(limits.openMs), this, [this] {
        if (isOpen || hasEnded)
            return;
        std::optional<End> recorded;
        {
            QMutexLocker lock(&shared->mutex);
            recorded = shared->recordedReason;
        }
        endWith(recorded ? *recorded
                         : (requestWritten || kind == Kind::PlainBytes) ? End::Silent : End::NotReached);
    });
}

void DeviceLine::handOver(QByteArray bytes, bool wipeMark)
{
    if (cutDone) {
        if (wipeMark)
            base::wipe(bytes);
        return;
    }
    handOverJoined();
    const qint64 size = bytes.size();
    const bool counted = isOpen || closing;
    {
        QMutexLocker lock(&shared->mutex);
        shared->outgoing.push_back({std::move(bytes), wipeMark, shared->clock.elapsed(), counted});
        wakeWire();
    }
    noteHanded(size, counted, clock.elapsed());
}

// A short frame goes to the Wire at once when the Wire is idle. While it is busy with what
// came before, short frames are framed one after another into a buffer of this thread's and
// handed over together at the end of this turn, or as soon as they fill one write: they
// could not go out sooner, and neither thread pays a lock or a wake for each message.
void DeviceLine::handOverFrame(quint8 opcode, const QByteArray& payload, qint64 now)
{
    if (payload.size() > joinedFrame) {
        handOver(websocket::clientFrame(opcode, payload), false);
        return;
    }
    if (cutDone)
        return;
    const qint64 size = websocket::clientHeaderSize(payload.size()) + payload.size();
    const bool counted = isOpen || closing;
    if (!joined.isEmpty() && (joinedCounted != counted || joined.size() + size > joinedAtMost))
        handOverJoined();
    const bool wireBusy = shared->wakePending.load(std::memory_order_acquire);
    if (joined.isEmpty()) {
        joinedAt = shared->clock.elapsed();
        joinedSince = now;
        joinedCounted = counted;
        if (wireBusy) {
            QMutexLocker lock(&shared->mutex);
            joined = shared->sent.take(joinedAtMost, 4 * joinedAtMost);
        }
    }
    websocket::appendClientFrame(joined, opcode, payload);
    if (!wireBusy) {
        handOverJoined();
    } else if (!joinedSoon) {
        joinedSoon = true;
        QMetaObject::invokeMethod(this, [this] {
            joinedSoon = false;
            handOverJoined();
        }, Qt::QueuedConnection);
    }
    noteHanded(size, counted, now);
}

void DeviceLine::handOverJoined()
{
    if (joined.isEmpty() || cutDone)
        return;
    QMutexLocker lock(&shared->mutex);
    shared->outgoing.push_back({std::exchange(joined, QByteArray()), false, joinedAt, joinedCounted});
    wakeWire();
}

// Under the shared mutex.
void DeviceLine::wakeWire()
{
    if (!shared->wakePending) {
        shared->wakePending = true;
        Wire* const w = wire;
        QMetaObject::invokeMethod(w, [w] { w->wake(); }, Qt::QueuedConnection);
    }
}

void DeviceLine::noteHanded(qint64 size, bool counted, qint64 now)
{
    handed += size;
    if (counted) {
        if (!marks.empty() && marks.back().at == now)
            marks.back().handed = handed;
        else
            marks.push_back({handed, now});
    }
}

DeviceLine::Progress DeviceLine::progress() const
{
    if (!shared)
        return {false, handed};
    QMutexLocker lock(&shared->mutex);
    // What the system sends is asked live, as nothing on the Wire's side reports it leaving.
    // Every count found is one the bytes surely reached: the largest stands, and the count
    // never falls back.
    const qint64 gone = shared->cut       ? handed
                      : shared->stalled ? shared->count.gone()
                                        : shared->count.goneWith(unsentBytes(shared->unsentWatch));
    knownGone = std::max(knownGone, gone);
    return {shared->stalled, knownGone};
}

// Only the Wire judges whether sending is late, by the turns of its own thread: the time a
// message waited here for the line thread to run at all is the machine's, not the device's.
bool DeviceLine::sendingLate(const Progress& now)
{
    if (!shared)
        return false;
    while (!marks.empty() && marks.front().handed <= now.gone)
        marks.pop_front();
    return now.stalled;
}

bool DeviceLine::wentOut(qint64 n) const
{
    return goneOut() >= n;
}

bool DeviceLine::taken(qint64 n) const
{
    if (!shared || knownGone >= n)
        return true;
    QMutexLocker lock(&shared->mutex);
    return shared->cut || shared->taken >= n;
}

qint64 DeviceLine::waitingSince() const
{
    const qint64 gone = goneOut();
    for (const auto& mark : marks)
        if (mark.handed > gone)
            return clock.elapsed() - mark.at;
    return 0;
}

bool DeviceLine::send(quint8 opcode, const QByteArray& payload)
{
    const bool plain = kind == Kind::PlainBytes;
    if (!admits(payload.size() + (plain ? 0 : websocket::clientHeaderSize(payload.size()))))
        return false;
    if (plain) {
        handOver(payload, false);
    } else {
        // While short frames are joining, the time the first of them came stands for now, and
        // the clock is read again with every write's worth.
        handOverFrame(opcode, payload, joined.isEmpty() ? clock.elapsed() : joinedSince);
    }
    return !hasEnded;
}

bool DeviceLine::sendSecretBytes(QByteArray bytes)
{
    if (kind != Kind::PlainBytes || !admits(bytes.size())) {
        base::wipe(bytes);
        return false;
    }
    handOver(std::move(bytes), true);
    return !hasEnded;
}

// Whether a message of that size (its frame's head included) may be handed over now; a
// stall or a line that takes nothing more ends the line.
bool DeviceLine::admits(qint64 size)
{
    if (!isOpen || hasEnded)
        return false;
    // Asking the system what it still holds costs a call per message: it is asked only when
    // marks pile up, or when what surely went out (knownGone) leaves too little room.
    const bool stalled = shared->stalled.load(std::memory_order_acquire);
    if (stalled || (marks.size() > 64 && sendingLate())) {
        endWith(End::Late);
        return false;
    }
    if (handed - knownGone + size > limits.outgoingRoom && handed - goneOut() + size > limits.outgoingRoom) {
        endWith(End::TakesNothing);
        return false;
    }
    return true;
}

bool DeviceLine::sendText(const QByteArray& text)
{
    return send(websocket::Text, text);
}

bool DeviceLine::sendBytes(const QByteArray& bytes)
{
    return send(websocket::Binary, bytes);
}

bool DeviceLine::ping()
{
    return kind != Kind::PlainBytes && send(websocket::Ping, {});
}

void DeviceLine::endWith(End why, std::optional<quint16> telling)
{
    if (hasEnded)
        return;
    if (kind == Kind::Signalling && !protocol.isEmpty()) {
        int socketError = -1;
        if (shared) {
            QMutexLocker lock(&shared->mutex);
            socketError = shared->socketError;
        }
        VideoDiagnostics::record("signaling_failure", {{"reason", qint64(why)}, {"socket_error", socketError}});
    }
    const bool goodbye = telling && isOpen && !sendingLate();
    isOpen = false;
    hasEnded = true;
    endedByLine = true;
    stopTaking();
    if (goodbye) {
        // The device is told why in our close frame; its answer is awaited as after close, and
        // the connection is cut once it came or the wait is over.
        closing = true;
        sendClose(*telling);
        QTimer::singleShot(std::chrono::milliseconds(limits.closeWaitMs), this, [this] {
            cut();
            if (closeCalled)
                emitGoneOnce();
        });
    } else {
        cut();
    }
    Q_EMIT ended(why);
}

void DeviceLine::sendClose(quint16 status)
{
    closeSent = true;
    awaitingAnswer = true;
    handOver(websocket::closeFrame(status), false);
}

// A failure found inside open: the line has ended at once, the news comes on the next turn
// (unless the user closed it meanwhile, which brings gone instead).
void DeviceLine::failSoon(End why)
{
    hasEnded = true;
    cut();
    answerSoon(this, [this, why] {
        if (!closeCalled)
            Q_EMIT ended(why);
    });
}

void DeviceLine::cut()
{
    if (cutDone)
        return;
    cutDone = true;
    stopTaking();
    input = QByteArray();
    readAt = 0;
    arrived.clear();
    arrivedAt = 0;
    arrivedBytes = 0;
    marks.clear();
    joined = QByteArray();
    if (!shared)
        return;
    {
        QMutexLocker lock(&shared->mutex);
        dropItems(shared->outgoing);
        shared->cut = true;
        shared->incoming.clear();
        shared->incomingSize = 0;
        shared->heldByLine = 0;
    }
    Wire* const w = wire;
    QMetaObject::invokeMethod(w, [w] { w->abort(); }, Qt::QueuedConnection);
}

void DeviceLine::emitGoneOnce()
{
    if (goneEmitted)
        return;
    goneEmitted = true;
    Q_EMIT gone(closeArrived);
}

bool DeviceLine::close()
{
    if (closeCalled)
        return false;
    closeCalled = true;
    if (hasEnded) {
        answerSoon(this, [this] { emitGoneOnce(); });
        return false;
    }
    const bool wasOpen = isOpen;
    isOpen = false;
    hasEnded = true;
    stopTaking();
    if (wasOpen && !sendingLate()) {
        bool result;
        {
            QMutexLocker lock(&shared->mutex);
            result = !shared->cut && shared->socketState == int(QAbstractSocket::ConnectedState);
        }
        closing = true;
        if (kind == Kind::PlainBytes) {
            Wire* const w = wire;
            QMetaObject::invokeMethod(w, [w] { w->writeThenDisconnect(); }, Qt::QueuedConnection);
        } else {
            sendClose(websocket::closeNormal);
        }
        QTimer::singleShot(std::chrono::milliseconds(limits.closeWaitMs), this, [this] {
            if (!goneEmitted) {
                cut();
                emitGoneOnce();
            }
        });
        return result;
    }
    cut();
    answerSoon(this, [this] { emitGoneOnce(); });
    return false;
}

void DeviceLine::drop()
{
    if (hasEnded)
        return;
    isOpen = false;
    hasEnded = true;
    cut();
}

void DeviceLine::takeOnLineThread(std::function<void(const QByteArray&)> given, std::function<bool()> hasRoom)
{
    if (!choosable())
        return;
    taker = std::move(given);
    takerRoom = std::move(hasRoom);
}

void DeviceLine::stopTaking()
{
    if (!shared)
        return;
    QMutexLocker lock(&shared->mutex);
    shared->takerOn = false;
}

void DeviceLine::holdIncoming(bool hold)
{
    held = hold;
    if (shared) {
        QMutexLocker lock(&shared->mutex);
        shared->heldByOwner = hold;
    }
    if (!hold)
        answerSoon(this, [this] {
            if (!held)
                handleInput();
        });
}

void DeviceLine::writeRequest()
{
    key = websocket::makeKey();
    QByteArray request = websocket::upgradeRequest(road, {kind, key, protocol});
    handOver(std::move(request), true);
    base::wipe(request); // moved from: empty, unless the hand-over kept nothing
    base::wipe(road.authorization);
    road.authorization.clear();
    requestWritten = true;
}

bool DeviceLine::bytesWaiting() const
{
    if (input.size() - readAt + arrivedBytes > 0)
        return true;
    if (!shared)
        return false;
    QMutexLocker lock(&shared->mutex);
    return shared->incomingSize > 0;
}

QByteArray DeviceLine::refusedDigest() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->refusedDigest;
}

bool DeviceLine::trustLapsed() const
{
    return !sessionPlace.isEmpty() && !tls::mayCarry(sessionPlace, sessionTaken);
}

void DeviceLine::wireCertificate(const QByteArray& der, bool differs)
{
    if (hasEnded)
        return;
    if (differs) {
        endWith(End::CertificateChanged);
        return;
    }
    Q_EMIT certificateShown(der);
    if (hasEnded)
        return;
    if (kind == Kind::PlainBytes)
        wireConnected();
    else
        writeRequest();
}

void DeviceLine::wireConnected()
{
    if (hasEnded)
        return;
    if (kind != Kind::PlainBytes) {
        writeRequest();
        return;
    }
    isOpen = true;
    Q_EMIT letIn();
    if (!hasEnded)
        handleInput();
}

void DeviceLine::wireStalled()
{
    endWith(End::Late);
}

void DeviceLine::wireEnded()
{
    if (closeCalled) {
        if (closing)
            emitGoneOnce();
        return;
    }
    if (hasEnded)
        return;
    std::optional<End> recorded;
    bool stalled;
    {
        QMutexLocker lock(&shared->mutex);
        recorded = shared->recordedReason;
        stalled = shared->stalled;
    }
    const bool wasUnderway = kind == Kind::PlainBytes ? isOpen : requestWritten;
    endWith(recorded ? *recorded : stalled ? End::Late : wasUnderway ? End::Fell : End::NotReached);
}

} // namespace zorv::core
