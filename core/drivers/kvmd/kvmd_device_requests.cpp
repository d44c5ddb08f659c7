#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/net/answer_soon.h"
#include "core/secrets/sign_in_words.h"
#include "core/wall/kvm_probe.h"

#include <QDateTime>

#include <algorithm>

namespace zorv::core {

namespace {

bool refusesSession(int status)
{
    return status == 401 || status == 403;
}

} // namespace

KvmdDevice::Reply KvmdDevice::replyOf(DeviceAsker::Reply&& got)
{
    Reply reply;
    reply.status = got.status;
    reply.body = std::move(got.body);
    reply.contentType = std::move(got.type);
    reply.ustreamerOnline = got.lowered.value(QByteArrayLiteral("x-ustreamer-online"));
    reply.cookies = std::move(got.cookies);
    reply.location = got.asSent.value(QByteArrayLiteral("location"));
    return reply;
}

bool KvmdDevice::heldDown() const
{
    return downError && now() < downUntil;
}

void KvmdDevice::send(const Ask& ask, const QByteArray& sessionToken, Answer answer)
{
    DeviceAsker::Ask copy = ask;
    copy.wantAsSent.append(QByteArrayLiteral("location"));
    asker.send(copy, sessionToken, [answer = std::move(answer)](base::Result<DeviceAsker::Reply> got) {
        if (!got.ok())
            answer(got.takeError());
        else
            answer(replyOf(std::move(got).value()));
    });
}

void KvmdDevice::request(const Ask& ask, Answer answer)
{
    request(ask, std::move(answer), Tries());
}

void KvmdDevice::request(const Ask& ask, Answer answer, Tries tries)
{
    if (!ask.evenWhenDown && heldDown()) {
        answerSoon(this, [answer = std::move(answer), held = *downError] { answer(held); });
        return;
    }
    std::shared_ptr<Owed> owed;
    if (ask.owed) {
        owed = std::make_shared<Owed>(Owed{std::move(answer)});
        owedRequests.append(owed);
    }
    withToken([this, ask, answer = std::move(answer), tries, owed](base::Result<QByteArray> got) {
        Answer call = answer;
        if (owed) {
            owedRequests.removeOne(owed);
            call = std::exchange(owed->call, nullptr);
            if (!call)
                return; // stop() answered it
        }
        if (!got.ok()) {
            call(got.takeError());
            return;
        }
        if (ask.beforeSend)
            ask.beforeSend();
        const QByteArray used = got.value();
        send(ask, used, [this, ask, used, tries, call](base::Result<Reply> reply) {
            answered(ask, used, tries, std::move(reply), call);
        });
    });
}

void KvmdDevice::answered(const Ask& ask, const QByteArray& tokenUsed, Tries tries, base::Result<Reply> got,
                          const Answer& answer)
{
    if (!got.ok()) {
        base::Error failure = got.takeError();
        if (ask.countsReach)
            noteUnreached(failure, ask.evenWhenDown);
        answer(failure);
        return;
    }
    noteReached();
    const Reply& reply = got.value();
    if (std::optional<base::Error> https = sentToHttps(reply.status, reply.location)) {
        httpsOnly = true;
        if (token == tokenUsed) {
            token.clear();
            signInFailure = *https;
            signInHeldUntil = now() + paces.retryWait;
        }
        answer(*https);
        return;
    }
    if (refusesSession(reply.status)) {
        if (std::optional<base::Error> refused = sessionRefused(tokenUsed, tries))
            answer(*refused);
        else
            request(ask, answer, tries);
        return;
    }
    answer(std::move(got));
}

std::optional<base::Error> KvmdDevice::sessionRefused(const QByteArray& tokenUsed, Tries& tries)
{
    // A device taken as signed in without a token wants one now: its sign-in was switched on.
    if (tokenUsed.isEmpty() && token.isEmpty())
        signInOff = false;
    if (tries.sessionRenewed) {
        base::Error refused("auth_failed", "Device keeps rejecting the session");
        if (token == tokenUsed) {
            token.clear();
            signInFailure = refused;
            signInHeldUntil = now() + paces.retryWait;
        }
        return refused;
    }
    if (token == tokenUsed)
        token.clear();
    tries.sessionRenewed = true;
    return std::nullopt;
}

void KvmdDevice::noteReached()
{
    downCount = 0;
    downError.reset();
    lastSeen = QDateTime::currentSecsSinceEpoch();
    answeredAt = now();
}

base::Error KvmdDevice::noteUnreached(const base::Error& error, bool evenWhenDown)
{
    if (!isReachError(error))
        return error;
    downFromEvenWhenDown = evenWhenDown;
    if (!downError || now() >= downUntil) {
        const int doublings = std::min(downCount, 10);
        downUntil = now() + std::min<qint64>(qint64(paces.askBackoffBase) << doublings, paces.askBackoffCeiling);
        ++downCount;
    }
    downError = error;
    return error;
}

std::optional<base::Error> KvmdDevice::sentToHttps(int status, const QByteArray& location) const
{
    if (const std::optional<QUrl> https = KvmProbe::httpsRedirect(address, status, location))
        return KvmProbe::httpsOnlyError(*https);
    return std::nullopt;
}

void KvmdDevice::ask(const Ask& question, std::function<void(base::Result<QJsonObject>)> answer)
{
    const QString path = question.path;
    request(question, [path, answer = std::move(answer)](base::Result<Reply> got) {
        if (!got.ok()) {
            answer(got.takeError());
            return;
        }
        if (got->status != 200) {
            answer(base::Error(QStringLiteral("bad_response"),
                               QStringLiteral("%1 failed (HTTP %2)").arg(path).arg(got->status)));
            return;
        }
        base::Result<QJsonObject> result = kvmdAnswerResult(got->body);
        if (!result.ok()) {
            answer(base::Error(QStringLiteral("bad_response"), QStringLiteral("%1 returned unexpected data").arg(path)));
            return;
        }
        answer(std::move(result));
    });
}

} // namespace zorv::core
