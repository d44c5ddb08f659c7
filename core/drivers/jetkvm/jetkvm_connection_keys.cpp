#include "core/drivers/jetkvm/jetkvm_connection.h"

#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_wire.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>
#include <chrono>

namespace zorv::core {

namespace {

constexpr int rpcChannel = 0;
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
        && reportQueue.empty() && !reportInFlight && !typing;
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

std::optional<base::Error> JetKvmConnection::sendReport(const Report& report, quint64, bool, bool)
{
    if (taken)
        return takenError();
    if (!canCarryInput())
        return whyNotReady();
    if (!keysReady)
        return base::Error("dropped", "The connection to the JetKVM is not ready for keys yet");
    std::optional<Report> otherKind;
    if (report.kind == 1 && (relButtons & ~report.buttons) != 0)
        otherKind = Report{2, 0, {}, 0, 0, relButtons & report.buttons};
    else if (report.kind == 2 && pointerSent && (absButtons & ~report.buttons) != 0)
        otherKind = Report{1, 0, {}, lastX, lastY, absButtons & report.buttons};
    if (road == Road::HidRpc && report.kind != 3) {
        if (std::optional<base::Error> failed = sendReportOverHid(report))
            return failed;
        if (otherKind)
            return sendReportOverHid(*otherKind);
        return std::nullopt;
    }
    queueReport(report);
    if (otherKind)
        queueReport(*otherKind);
    if (!canCarryInput())
        return whyNotReady();
    sayInTurn();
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
        keepAliveDue = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count()
            + qint64(paces.keepAlivePace) * 1000;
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
    if (taken || peer->closing())
        return takenError();
    hidClosed();
    return channelGone();
}

void JetKvmConnection::keepAlive()
{
    if (keepAliveKeys.isEmpty() || taken || !rpcOpen || closed || lettingGo || !renewReason.isEmpty() || !hidOpen
        || !peer || !peer->say(hidChannel, jetkvm::hidKeepAlive()))
        return;
    const qint64 now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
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
    const QList<int> sent = keys.keys.first(std::min<qsizetype>(keys.keys.size(), 6));
    heldModifier |= keys.modifier;
    for (int key : sent) {
        if (!heldKeys.contains(key))
            heldKeys.append(key);
    }
    const bool empty = keys.modifier == 0 && sent.isEmpty();
    ask(callOf(Report{0, keys.modifier, sent, 0, 0, 0}).first, callOf(Report{0, keys.modifier, sent, 0, 0, 0}).second,
        [self = QPointer<JetKvmConnection>(this), empty, answer = std::move(answer)](base::Result<json::Value> got) {
            if (self && got.ok() && empty) {
                self->heldModifier = 0;
                self->heldKeys.clear();
            }
            answer(std::move(got));
        },
        timeoutMs);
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
        // Over JSON-RPC the keys held are let go of here too: one call a report, in order.
        if (!peer || closed) {
            kept->releaseOwed = true;
            return 0;
        }
        const auto release = [this](const QString& method, const QJsonObject& params) {
            const QByteArray request = jetkvm::rpcRequest(++nextId, method, params);
            peer->sayAnyway(rpcChannel, request);
        };
        if (keysHeld) {
            keepAliveKeys.clear();
            keepAliveTimer.stop();
            release(QStringLiteral("keyboardReport"), QJsonObject{{"modifier", 0}, {"keys", QJsonArray()}});
        }
        if (absHeld)
            release(QStringLiteral("absMouseReport"), QJsonObject{{"x", lastX}, {"y", lastY}, {"buttons", 0}});
        if (relHeld)
            release(QStringLiteral("relMouseReport"), QJsonObject{{"dx", 0}, {"dy", 0}, {"buttons", 0}});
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
    } else if (!reportInFlight) {
        releaseHeld(false);
    }
}

void JetKvmConnection::noteReleaseOwed()
{
    if (!taken && reportInFlight)
        releaseSent = true;
    if (releaseSent)
        kept->releaseOwed = true;
}

std::pair<QString, QJsonObject> JetKvmConnection::callOf(const Report& report)
{
    switch (report.kind) {
    case 0: {
        QJsonArray keys;
        for (int key : report.keys.first(std::min<qsizetype>(report.keys.size(), 6)))
            keys.append(key & 0xff);
        return {QStringLiteral("keyboardReport"), QJsonObject{{"modifier", report.modifier & 0xff}, {"keys", keys}}};
    }
    case 1:
        return {QStringLiteral("absMouseReport"), QJsonObject{{"x", std::clamp(report.x, 0, 32767)},
                                                              {"y", std::clamp(report.y, 0, 32767)},
                                                              {"buttons", report.buttons & 0xff}}};
    case 2:
        return {QStringLiteral("relMouseReport"), QJsonObject{{"dx", std::clamp(report.x, -127, 127)},
                                                              {"dy", std::clamp(report.y, -127, 127)},
                                                              {"buttons", report.buttons & 0xff}}};
    default:
        return {QStringLiteral("wheelReport"), QJsonObject{{"wheelY", std::clamp(report.y, -127, 127)},
                                                           {"wheelX", std::clamp(report.x, -127, 127)}}};
    }
}

void JetKvmConnection::queueReport(const Report& report)
{
    if (reportQueue.size() >= size_t(std::max(1, paces.queueLimit))) {
        makeAnew(QStringLiteral("it was not keeping up with keys and the mouse"));
        return;
    }
    reportQueue.push_back(report);
}

void JetKvmConnection::sayInTurn()
{
    if (reportInFlight || reportQueue.empty() || !canCarryInput())
        return;
    const Report report = reportQueue.front();
    reportQueue.pop_front();
    if (report.kind == 1) {
        pointerSent = true;
        lastX = std::clamp(report.x, 0, 32767);
        lastY = std::clamp(report.y, 0, 32767);
        absButtons = report.buttons;
        kept->pointerKnown = true;
        kept->pointerX = lastX;
        kept->pointerY = lastY;
    } else if (report.kind == 2) {
        relButtons = report.buttons;
    } else if (report.kind == 0) {
        heldModifier = report.modifier;
        heldKeys = report.keys;
    }
    reportInFlight = true;
    const auto [method, params] = callOf(report);
    ask(method, params,
        [self = QPointer<JetKvmConnection>(this)](base::Result<json::Value> got) {
            if (!self)
                return;
            self->reportInFlight = false;
            if (!got.ok() && got.error().is("timeout") && self->canCarryInput())
                return self->makeAnew(QStringLiteral("it stopped answering keys and the mouse"));
            self->sayInTurn();
        },
        paces.reportAnswerLimit);
}

} // namespace zorv::core
