#include "core/drivers/jetkvm/jetkvm_connection.h"

#include "core/drivers/jetkvm/jetkvm_layouts.h"
#include "core/drivers/jetkvm/jetkvm_wire.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace zorv::core {

namespace {

constexpr int rpcChannel = 0;

int clampedInt(const json::Value* value, int low, int high)
{
    if (!value || value->kind != json::Kind::Number || !std::isfinite(value->number))
        return 0;
    return int(std::clamp(std::trunc(value->number), double(low), double(high)));
}

} // namespace

void JetKvmConnection::ask(const QString& method, const QJsonObject& params, Answer answer, int timeoutMs)
{
    auto entry = std::make_shared<Owed>();
    entry->answer = std::move(answer);
    sendCall(std::move(entry), method, params, timeoutMs > 0 ? timeoutMs : paces.rpcAnswerLimit);
}

void JetKvmConnection::keyboardLayout(std::function<void(base::Result<QString>)> answer)
{
    if (layoutCache)
        return QTimer::singleShot(0, QCoreApplication::instance(),
                                  [answer = std::move(answer), layout = *layoutCache] { answer(layout); });
    const QPointer<JetKvmConnection> self(this);
    ask(QStringLiteral("getKeyboardLayout"), {}, [self, answer = std::move(answer)](base::Result<json::Value> said) {
        QString layout;
        if (said.ok())
            layout = layoutNameOf(said.value());
        else if (said.error() == base::Error("action_failed", "Method not found"))
            layout = QStringLiteral("en-US"); // a JetKVM that has no such call types for a US keyboard
        else
            return answer(said.error());
        if (self)
            self->layoutCache = layout;
        answer(layout);
    });
}

bool JetKvmConnection::sendCall(std::shared_ptr<Owed> entry, const QString& method, const QJsonObject& params,
                                int timeoutMs)
{
    const auto fail = [this, &entry](const base::Error& error) {
        post(entry->answer, error);
        return false;
    };
    if (taken)
        return fail(takenError());
    if (!rpcOpen || closed || !peer)
        return fail(base::Error("dropped", "The JetKVM closed the connection"));
    if (lettingGo || !renewReason.isEmpty())
        return fail(whyNotReady());
    const qint64 id = ++nextId;
    if (method == u"reboot")
        restartAsked = true; // its session ends as the JetKVM goes
    const QByteArray request = jetkvm::rpcRequest(id, method, params);
    if (request.size() > 65536 || !peer->say(rpcChannel, request)) {
        if (taken || *takenSeen)
            return fail(takenError());
        return fail(base::Error("dropped", "The JetKVM closed the channel it is asked over"));
    }
    entry->id = id;
    entry->sizeDrops = peer->counts().tooLarge;
    owed.insert(id, std::move(entry));
    QTimer::singleShot(timeoutMs, this, [this, id] { timedOut(id); });
    return true;
}

void JetKvmConnection::timedOut(qint64 id)
{
    const std::shared_ptr<Owed> entry = owed.take(id);
    if (!entry)
        return;
    if (entry->reportCall)
        reportCallEnded(*entry, false, false);
    const bool tooLarge = peer && peer->counts().tooLarge > entry->sizeDrops;
    post(entry->answer, base::Error(QStringLiteral("timeout"),
                                    tooLarge ? QStringLiteral("The JetKVM did not answer in time: what it sent meanwhile "
                                                              "was larger than Zorv takes in one message (64 KiB)")
                                             : QStringLiteral("The JetKVM did not answer in time")));
}

void JetKvmConnection::rpcCame(const QByteArray& text, qint64 arrivedUs)
{
    jetkvm::RpcMessage message = jetkvm::readRpc(text);
    if (message.kind == jetkvm::RpcMessage::event) {
        if (eventHeardAt == 0)
            eventHeardAt = nowUs();
        return eventCame(message.method, message.params, arrivedUs);
    }
    if (message.kind != jetkvm::RpcMessage::answer)
        return;
    const std::shared_ptr<Owed> entry = owed.take(message.id);
    if (!entry)
        return lateAnswerCame(message.id);
    if (entry->reportCall) {
        reportCallIds.remove(message.id);
        reportCallEnded(*entry, true, taken);
    }
    if (message.failed)
        return post(entry->answer, base::Error(QStringLiteral("action_failed"),
                                               message.errorText.isEmpty() ? QStringLiteral("The JetKVM refused")
                                                                           : message.errorText));
    post(entry->answer, std::move(message.result));
}

void JetKvmConnection::eventCame(const QString& method, const std::optional<json::Value>& params, qint64 arrivedUs)
{
    const json::Value* given = params ? &*params : nullptr;
    const bool object = given && given->kind == json::Kind::Object;
    if (method == u"otherSessionConnected") {
        if (taken)
            return;
        taken = true;
        stepAside();
        Q_EMIT takenByAnother();
    } else if (method == u"videoInputState" && object) {
        ++videoEvents;
        const json::Value* ready = given->find(u"ready");
        if (ready && ready->kind == json::Kind::Bool) {
            if (ready->boolean && videoReady.has_value() && !*videoReady)
                videoReadySince = arrivedUs;
            videoReady = ready->boolean;
        }
        videoWidth = clampedInt(given->find(u"width"), 0, 16384);
        videoHeight = clampedInt(given->find(u"height"), 0, 16384);
        const json::Value* fps = given->find(u"fps");
        videoFps = fps && fps->kind == json::Kind::Number && std::isfinite(fps->number)
            ? std::clamp(fps->number, 0.0, 1000.0) : 0.0;
        Q_EMIT videoSaid();
    } else if (method == u"usbState" && given && given->kind == json::Kind::String) {
        usbState = jetkvm::shortTextOf(given, 40);
    } else if (method == u"localVersion" && object) {
        appVersion = jetkvm::shortTextOf(given->find(u"appVersion"), 40);
    } else if (method == u"keysDownState" && object) {
        const json::Value* keys = given->find(u"keys");
        if (!keys || keys->kind != json::Kind::Array || keys->items.size() > 16)
            return;
        QList<int> usages;
        for (const json::Value& key : keys->items) {
            const int usage = clampedInt(&key, 0, 255);
            if (usage != 0)
                usages.append(usage);
        }
        if (road == Road::HidRpc)
            keysDownCame(clampedInt(given->find(u"modifier"), 0, 255), usages);
    }
}

} // namespace zorv::core
