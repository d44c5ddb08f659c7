#include "core/drivers/jetkvm/jetkvm_connection.h"

#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_wire.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>

namespace zorv::core {

namespace {

constexpr int hidChannel = 1;

base::Error channelGone()
{
    return base::Error("dropped", "The JetKVM closed the channel keys go over");
}

} // namespace

bool JetKvmConnection::canCarryInput() const
{
    return rpcOpen && !closed && !lettingGo && renewReason.isEmpty();
}

base::Error JetKvmConnection::whyNotReady() const
{
    if (renewReason.isEmpty())
        return base::Error("dropped", "The connection to the JetKVM ended");
    return base::Error(QStringLiteral("dropped"),
                       QStringLiteral("The connection to the JetKVM was made anew (%1)").arg(renewReason));
}

void JetKvmConnection::hidCame(const QByteArray& bytes)
{
    const jetkvm::HidMessage message = jetkvm::readHid(bytes);
    if (message.kind == jetkvm::HidMessage::keysDown) {
        if (road == Road::HidRpc)
            keysDownCame(message.modifier, message.keys);
        return;
    }
    if (message.kind != jetkvm::HidMessage::handshake)
        return;
    if (message.version != 1) {
        hidRefused = true;
        return decide(Road::JsonRpc);
    }
    handshakeAnswered = true;
    if (road == Road::Undecided)
        return decide(Road::HidRpc);
    if (road == Road::JsonRpc && lateHandshakeTimer.isActive()) {
        lateHandshakeTimer.setInterval(paces.handshakeResend);
        lateHandshake();
    }
}

void JetKvmConnection::startHandshake()
{
    if (handshakeSent || road != Road::Undecided)
        return;
    handshakeSent = true;
    handshakeLimitTimer.start(paces.handshakeLimit);
    handshakeResendTimer.start();
    if (handshakeAnswered || taken || closed) {
        handshakeResendTimer.stop();
        return;
    }
    if (!hidOpen || !peer || !peer->say(hidChannel, jetkvm::hidHandshake()))
        decide(Road::JsonRpc);
}

void JetKvmConnection::resendHandshake()
{
    if (handshakeAnswered || taken || closed || road != Road::Undecided) {
        handshakeResendTimer.stop();
        return;
    }
    if (!hidOpen || !peer || !peer->say(hidChannel, jetkvm::hidHandshake()))
        decide(Road::JsonRpc);
}

void JetKvmConnection::decide(Road chosen)
{
    if (road != Road::Undecided || closed)
        return;
    handshakeResendTimer.stop();
    handshakeLimitTimer.stop();
    hidOpenWait.stop();
    handshakeSent = false;
    road = chosen;
    settleOwed([self = QPointer<JetKvmConnection>(this)] {
        if (!self || self->closed)
            return;
        self->keysReady = true;
        if (self->road == Road::JsonRpc && !self->hidRefused) {
            self->lateTries = self->paces.lateHandshakeTries;
            self->lateHandshakeTimer.start(self->paces.lateHandshakePace);
        }
        Q_EMIT self->keysReadied();
    });
}

bool JetKvmConnection::idleForSwitch() const
{
    return heldModifier == 0 && heldKeys.isEmpty() && (!pointerSent || absButtons == 0) && relButtons == 0
        && reportQueue.empty() && !reportInFlight && pointerCalls == 0 && reportCallIds.isEmpty()
        && heldById.isEmpty() && lateReleases.empty() && !typing;
}

void JetKvmConnection::lateHandshake()
{
    if (closed || lettingGo || taken || hidRefused || road != Road::JsonRpc) {
        lateHandshakeTimer.stop();
        return;
    }
    if (!handshakeAnswered) {
        if (lateTries <= 0) {
            lateHandshakeTimer.stop();
            return;
        }
        --lateTries;
        if (hidOpen && (!peer || !peer->say(hidChannel, jetkvm::hidHandshake())))
            lateHandshakeTimer.stop();
        return;
    }
    if (!hidOpen) {
        lateHandshakeTimer.stop();
        return;
    }
    if (idleForSwitch()) {
        road = Road::HidRpc;
        lateHandshakeTimer.stop();
    }
}

void JetKvmConnection::hidClosed()
{
    if (road == Road::Undecided && handshakeSent)
        return decide(Road::JsonRpc);
    if (road == Road::HidRpc && rpcOpen && !closed && !lettingGo)
        end(channelGone().codeText(), channelGone().messageText());
}

void JetKvmConnection::settleOwed(std::function<void()> then)
{
    if (!kept->releaseOwed || taken)
        return then();
    kept->releaseOwed = false;
    if (road == Road::HidRpc) {
        const bool keyboard = !sendOnHid(jetkvm::hidKeyboard(0, {}));
        const bool relative = keyboard && !sendOnHid(jetkvm::hidRelative(0, 0, 0));
        if (!keyboard || !relative)
            kept->releaseOwed = true;
        else if (kept->pointerKnown && sendOnHid(jetkvm::hidAbsolute(kept->pointerX, kept->pointerY, 0)))
            kept->releaseOwed = true;
        return then();
    }
    auto calls = std::make_shared<QList<std::pair<QString, QJsonObject>>>();
    calls->append({QStringLiteral("keyboardReport"), QJsonObject{{"modifier", 0}, {"keys", QJsonArray()}}});
    calls->append({QStringLiteral("relMouseReport"), QJsonObject{{"dx", 0}, {"dy", 0}, {"buttons", 0}}});
    if (kept->pointerKnown)
        calls->append({QStringLiteral("absMouseReport"),
                       QJsonObject{{"x", kept->pointerX}, {"y", kept->pointerY}, {"buttons", 0}}});
    settleOverRpc(calls, std::move(then));
}

void JetKvmConnection::settleOverRpc(std::shared_ptr<QList<std::pair<QString, QJsonObject>>> calls,
                                     std::function<void()> then)
{
    if (calls->isEmpty())
        return then();
    const auto [method, params] = calls->takeFirst();
    ask(method, params,
        [self = QPointer<JetKvmConnection>(this), calls, then = std::move(then)](base::Result<json::Value> got) mutable {
            if (!self)
                return;
            if (!got.ok()) {
                self->kept->releaseOwed = true;
                return then();
            }
            self->settleOverRpc(calls, std::move(then));
        },
        paces.reportAnswerLimit);
}

std::optional<base::Error> JetKvmConnection::sendReport(const Report& report, quint64 grant, bool mayMerge,
                                                        bool releasing)
{
    if (taken)
        return takenError();
    if (!canCarryInput())
        return whyNotReady();
    if (!keysReady)
        return base::Error("dropped", "The connection to the JetKVM is not ready for keys yet");
    const std::optional<Report> otherKind = otherKindRelease(report);
    if (road == Road::HidRpc && report.kind != 3) {
        if (std::optional<base::Error> failed = sendReportOverHid(report))
            return failed;
        if (otherKind)
            return sendReportOverHid(*otherKind);
        return std::nullopt;
    }
    queueReport({report, grant, mayMerge, releasing});
    if (otherKind)
        queueReport({*otherKind, grant, false, releasing});
    if (!canCarryInput())
        return whyNotReady();
    sayInTurn();
    return std::nullopt;
}

std::optional<JetKvmConnection::Report> JetKvmConnection::otherKindRelease(const Report& report) const
{
    // The pointer as it will be once the queued reports have gone.
    bool sent = pointerSent;
    int x = lastX;
    int y = lastY;
    int absolute = absButtons;
    int relative = relButtons;
    for (const QueuedReport& queued : reportQueue) {
        if (queued.report.kind == 1) {
            sent = true;
            x = queued.report.x;
            y = queued.report.y;
            absolute = queued.report.buttons;
        } else if (queued.report.kind == 2) {
            relative = queued.report.buttons;
        }
    }
    if (report.kind == 1 && (relative & ~report.buttons) != 0)
        return Report{2, 0, {}, 0, 0, relative & report.buttons};
    if (report.kind == 2 && sent && (absolute & ~report.buttons) != 0)
        return Report{1, 0, {}, x, y, absolute & report.buttons};
    return std::nullopt;
}

std::optional<base::Error> JetKvmConnection::sendReportOverHid(const Report& report)
{
    switch (report.kind) {
    case 0: {
        QList<int> keys;
        for (int key : report.keys) {
            if (key >= 1 && key <= 255 && keys.size() < 6)
                keys.append(key);
        }
        return sendKeyChanges(report.modifier & 0xff, keys);
    }
    case 1: {
        const int x = std::clamp(report.x, 0, 32767);
        const int y = std::clamp(report.y, 0, 32767);
        absButtons = (pointerSent ? absButtons : 0) | report.buttons;
        pointerSent = true;
        lastX = x;
        lastY = y;
        kept->pointerKnown = true;
        kept->pointerX = x;
        kept->pointerY = y;
        if (std::optional<base::Error> failed = sendOnHid(jetkvm::hidAbsolute(x, y, report.buttons)))
            return failed;
        absButtons = report.buttons;
        return std::nullopt;
    }
    case 2:
        relButtons |= report.buttons;
        if (std::optional<base::Error> failed = sendOnHid(jetkvm::hidRelative(report.x, report.y, report.buttons)))
            return failed;
        relButtons = report.buttons;
        return std::nullopt;
    default:
        return base::Error("invalid", "A JetKVM takes no turn of the wheel over hidrpc");
    }
}

std::optional<base::Error> JetKvmConnection::sendKeyChanges(int modifier, const QList<int>& keys)
{
    if (modifier == heldModifier && keys == heldKeys)
        return std::nullopt;
    const int oldModifier = heldModifier;
    const QList<int> oldKeys = heldKeys;
    heldModifier |= modifier;
    for (int key : keys) {
        if (!heldKeys.contains(key))
            heldKeys.append(key);
    }
    if (modifier == 0 && keys.isEmpty()) {
        if (std::optional<base::Error> failed = sendOnHid(jetkvm::hidKeyboard(0, {})))
            return failed;
        keepAliveKeys.clear();
    } else {
        for (int key : oldKeys) {
            if (keys.contains(key))
                continue;
            if (std::optional<base::Error> failed = sendOnHid(jetkvm::hidSingleKey(key, false)))
                return failed;
            keepAliveKeys.removeAll(key);
        }
        for (int bit = 0; bit < 8; ++bit) {
            const bool now = modifier & (1 << bit);
            if (now == bool(oldModifier & (1 << bit)))
                continue;
            if (std::optional<base::Error> failed = sendOnHid(jetkvm::hidSingleKey(0xe0 + bit, now)))
                return failed;
        }
        for (int key : keys) {
            if (oldKeys.contains(key))
                continue;
            if (std::optional<base::Error> failed = sendOnHid(jetkvm::hidSingleKey(key, true)))
                return failed;
            if (key < 0xe0 || key > 0xe7)
                keepAliveKeys.append(key);
        }
    }
    heldModifier = modifier;
    heldKeys = keys;
    if (!keepAliveKeys.isEmpty() && !keepAliveTimer.isActive()) {
        keepAliveDue = keyClockUs() + qint64(paces.keepAlivePace) * 1000;
        keepAliveTimer.start(paces.keepAlivePace);
    }
    return std::nullopt;
}

std::optional<base::Error> JetKvmConnection::sendOnHid(const QByteArray& bytes)
{
    if (!canCarryInput())
        return whyNotReady();
    if (!hidOpen || !peer) {
        hidClosed();
        return channelGone();
    }
    if (peer->waiting(hidChannel) > paces.hidBufferLimit) {
        const QString reason = QStringLiteral("it was not keeping up with keys and the mouse");
        makeAnew(reason);
        return base::Error(QStringLiteral("dropped"), QStringLiteral("The connection to the JetKVM ended: ") + reason);
    }
    if (peer->say(hidChannel, bytes))
        return std::nullopt;
    if (taken || *takenSeen)
        return takenError();
    hidClosed();
    return channelGone();
}

void JetKvmConnection::keepAlive()
{
    if (keepAliveKeys.isEmpty() || taken || !rpcOpen || closed || lettingGo || !renewReason.isEmpty() || !hidOpen
        || !peer || !peer->say(hidChannel, jetkvm::hidKeepAlive()))
        return;
    const qint64 now = keyClockUs();
    keepAliveDue += qint64(paces.keepAlivePace) * 1000;
    if (keepAliveDue < now)
        keepAliveDue = now + qint64(paces.keepAlivePace) * 1000;
    keepAliveTimer.start(int(std::max<qint64>(1, (keepAliveDue - now) / 1000)));
}

std::optional<base::Error> JetKvmConnection::sendKeysOverHid(const Keys& given, Confirmed confirmed)
{
    if (taken)
        return takenError();
    if (!canCarryInput())
        return whyNotReady();
    const Keys keys{given.modifier, given.keys.first(std::min<qsizetype>(given.keys.size(), 6))};
    confirmations.append({keys, std::move(confirmed)});
    heldModifier |= keys.modifier;
    for (int key : keys.keys) {
        if (!heldKeys.contains(key))
            heldKeys.append(key);
    }
    if (std::optional<base::Error> failed = sendOnHid(jetkvm::hidKeyboard(keys.modifier, keys.keys))) {
        confirmations.removeLast();
        return failed;
    }
    heldModifier = keys.modifier;
    heldKeys = keys.keys;
    keepAliveKeys.clear();
    return std::nullopt;
}

void JetKvmConnection::sendKeysOverRpc(const Keys& keys, int timeoutMs, Answer answer)
{
    QJsonArray usages;
    for (int key : keys.keys)
        usages.append(key);
    const bool holds = keys.modifier != 0 || !keys.keys.isEmpty();
    const int modifierBefore = heldModifier;
    const QList<int> keysBefore = heldKeys;
    callReport(QStringLiteral("keyboardReport"), QJsonObject{{"modifier", keys.modifier}, {"keys", usages}}, timeoutMs,
               holds ? std::optional<Report>(Report{0, keys.modifier, keys.keys, 0, 0, 0}) : std::nullopt,
               [self = QPointer<JetKvmConnection>(this), holds, answer = std::move(answer)](base::Result<json::Value> got) {
                   if (self && got.ok() && !holds) {
                       self->heldModifier = 0;
                       self->heldKeys.clear();
                   }
                   answer(std::move(got));
               });
    if (!holds) {
        // Typing's keys count as let go only once the JetKVM answered their release: while
        // it has not, the end of the connection releases them, or leaves them to the next.
        heldModifier = modifierBefore;
        heldKeys = keysBefore;
    }
}

void JetKvmConnection::keysDownCame(int modifier, QList<int> keys)
{
    std::sort(keys.begin(), keys.end());
    for (qsizetype i = 0; i < confirmations.size(); ++i) {
        QList<int> waited = confirmations[i].first.keys;
        std::sort(waited.begin(), waited.end());
        if (confirmations[i].first.modifier != modifier || waited != keys)
            continue;
        const QList<std::pair<Keys, Confirmed>> done = confirmations.first(i + 1);
        confirmations.remove(0, i + 1);
        for (const auto& [state, call] : done)
            QTimer::singleShot(0, QCoreApplication::instance(), [call = call] { call(std::nullopt); });
        return;
    }
}

void JetKvmConnection::failConfirmations(const base::Error& error)
{
    for (const auto& [state, call] : std::exchange(confirmations, {}))
        QTimer::singleShot(0, QCoreApplication::instance(), [call = call, error] { call(error); });
}

int JetKvmConnection::releaseHeld(bool withKeys)
{
    const bool keysHeld = withKeys && (heldModifier != 0 || !heldKeys.isEmpty());
    const bool absHeld = pointerSent && absButtons != 0;
    const bool relHeld = relButtons != 0;
    if (!keysHeld && !absHeld && !relHeld)
        return 0;
    if (!taken) {
        releaseSent = true;
        if (closed)
            kept->releaseOwed = true;
    }
    int result = 0;
    if (road == Road::HidRpc && hidOpen && peer && !closed) {
        if ((keysHeld && !peer->sayAnyway(hidChannel, jetkvm::hidKeyboard(0, {})))
            || (absHeld && !peer->sayAnyway(hidChannel, jetkvm::hidAbsolute(lastX, lastY, 0)))
            || (relHeld && !peer->sayAnyway(hidChannel, jetkvm::hidRelative(0, 0, 0)))) {
            kept->releaseOwed = true;
            return 0;
        }
        keepAliveKeys.clear();
        keepAliveTimer.stop();
        if (keysHeld) {
            heldModifier = 0;
            heldKeys.clear();
        }
        result = 1;
    } else {
        // Over JSON-RPC the keys held are let go of here too.
        if (!peer || closed) {
            kept->releaseOwed = true;
            return 0;
        }
        if (keysHeld) {
            keepAliveKeys.clear();
            keepAliveTimer.stop();
            sendRelease(Report{0, 0, {}, 0, 0, 0});
        }
        if (absHeld)
            sendRelease(Report{1, 0, {}, lastX, lastY, 0});
        if (relHeld)
            sendRelease(Report{2, 0, {}, 0, 0, 0});
        result = 2;
    }
    if (absHeld)
        absButtons = 0;
    if (relHeld)
        relButtons = 0;
    if (!canCarryInput() && !lettingGo)
        kept->releaseOwed = true;
    return result;
}

void JetKvmConnection::releaseUnlessTaken()
{
    if (!taken)
        releaseHeld(true);
}

void JetKvmConnection::stepAside()
{
    keepAliveKeys.clear();
    keepAliveTimer.stop();
    reportQueue.clear();
    if (road == Road::HidRpc) {
        releaseHeld(true);
        failConfirmations(takenError());
    } else if (pointerCalls == 0) {
        releaseHeld(false); // else when the last pointer call ends
    }
}

void JetKvmConnection::noteReleaseOwed()
{
    if (!taken && (!heldById.isEmpty() || !lateReleases.empty()))
        releaseSent = true;
    if (releaseSent)
        kept->releaseOwed = true;
}

} // namespace zorv::core
