// The client's address, pinned certificate and session: sign-in, display links, sign-out,
// the session and the health check that ends a doubt.
#include "core/server/server_client.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/net/answer_taking.h"
#include "core/net/tls_checks.h"
#include "core/rules/server_root.h"
#include "core/server/server_address.h"
#include "core/server/server_answers.h"
#include "core/server/session_cookie.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>

namespace zorv::core {

namespace {

base::Error addressChanged()
{
    return base::Error("devozid:not_sent", "Another Zorv was named before this was sent. Nothing was sent.");
}

} // namespace

void ServerClient::forgetToken()
{
    sessionToken.detach();
    base::wipe(sessionToken);
    sessionToken.clear();
}

base::Result<void> ServerClient::setAddress(const QString& address)
{
    base::Result<QUrl> made = serverRoot(address);
    if (!made)
        return made.takeError();
    // TLS is readied when an address is given, not when the client is made at start: readying
    // it loads its backend.
    if (wantsTls(tlsReady(), *made))
        return tlsDamaged();
    if (*made != root) {
        forgetToken();
        ++sessionMark;
        pin.clear();
        shownCertificate.clear();
        makeManagerAnew();
        inDoubt = false;
        askingWhatAnswers = false;
        displayWaitMs = 0;
        signInNotBefore = 0;
        liveNotBefore = 0;
        liveRefusal = base::Error();
        ++addressMark;
        inTurn.timer.stop();
        inTurn.notBefore = 0;
        for (InTurn::Item& item : std::exchange(inTurn.items, {}))
            later([fail = std::move(item.fail)] { fail(addressChanged()); });
        for (Held& one : std::exchange(held, {}))
            later([one = std::move(one)] { one(addressChanged()); });
    }
    root = *made;
    return {};
}

void ServerClient::setCertificate(const QByteArray& digest)
{
    if (digest == pin)
        return;
    pin = digest;
    makeManagerAnew();
}

void ServerClient::setSession(const QByteArray& token)
{
    if (root.isEmpty() || (!token.isEmpty() && !isCookieValue(token)))
        return;
    forgetToken();
    if (token.isEmpty())
        return;
    sessionToken = token;
}

void ServerClient::takeSessionCookie(const QNetworkReply* reply, quint64 mark)
{
    if (mark != sessionMark)
        return;
    if (std::optional<QByteArray> token = sessionCookieOf(reply->rawHeader("Set-Cookie"))) {
        forgetToken();
        sessionToken = *std::move(token);
    }
}

void ServerClient::signIn(const QString& name, base::WipedText password, base::WipedText code, bool remember,
                          Answer<Account> answer)
{
    const qint64 wait = signInNotBefore - clock.elapsed();
    if (wait >= 1) {
        later([answer = std::move(answer), wait] {
            answer(base::Error(QStringLiteral("rate_limited"),
                               QStringLiteral("Too many attempts. Try again in %1 s.").arg((wait + 999) / 1000)));
        });
        return;
    }
    // The fields in the order of their names; "remember" is a JSON boolean, written into room
    // made beforehand so that the secret is never left behind by a growing array.
    QByteArray fields = base::jsonBody({{"code", code.view()}, {"name", name}, {"password", password.view()}});
    const QByteArray rest = remember ? QByteArrayLiteral(",\"remember\":true}") : QByteArrayLiteral(",\"remember\":false}");
    QByteArray whole;
    whole.reserve(fields.size() + rest.size());
    whole.append(fields.constData(), fields.size() - 1);
    whole.append(rest);
    base::wipe(fields);
    const WipedBody body = wipedBody(std::move(whole));

    const quint64 address = addressMark;
    const quint64 session = sessionMark;
    askChange("POST", QStringLiteral("api/v1/login"), 10000, body, true,
        [this, address, session, answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply* reply) {
            if (!result) {
                const int wait = retryAfterMs(reply, 900000);
                if (wait > 0 && address == addressMark)
                    signInNotBefore = clock.elapsed() + wait;
                answer(result.takeError());
                return;
            }
            takeSessionCookie(reply, session);
            answer(readAccountAnswer(*result));
        });
}

void ServerClient::openDisplay(QByteArray key, Answer<Account> answer)
{
    QString keyText = QString::fromLatin1(key);
    const WipedBody body = wipedBody(base::jsonBody({{"key", keyText}}));
    base::wipe(keyText);
    key.detach();
    base::wipe(key);
    const quint64 address = addressMark;
    const quint64 session = sessionMark;
    askChange("POST", QStringLiteral("api/v1/display"), 10000, body, true,
        [this, address, session, answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply* reply) {
            if (result)
                takeSessionCookie(reply, session);
            if (address == addressMark)
                displayWaitMs = result ? 0 : retryAfterMs(reply, 300000);
            if (!result)
                answer(result.takeError());
            else
                answer(readAccountAnswer(*result));
        });
}

void ServerClient::signOut(Answer<void> answer)
{
    // The request is made now, with the token of before, and sent once the token is forgotten.
    const QNetworkRequest made = withJsonBody(request(QStringLiteral("api/v1/logout"), 10000, true));
    forgetToken();
    ++sessionMark;
    ask([this, made] {
            return withOwnManager([&](QNetworkAccessManager& own) { return own.post(made, QByteArrayLiteral("{}")); });
        },
        answerLimit, true,
        [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
            answer(result ? base::Result<void>() : base::Result<void>(result.takeError()));
        });
}

void ServerClient::askSession(Answer<Session> answer)
{
    const QNetworkRequest made = request(QStringLiteral("api/v1/session"), 10000, true);
    const quint64 address = addressMark;
    const quint64 session = sessionMark;
    ask([this, made] { return manager->get(made); }, answerLimit, true,
        [this, address, session, answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply* reply) {
            if (!result) {
                answer(result.takeError());
                return;
            }
            base::Result<Session> read = readSession(*result);
            if (read)
                takeSessionCookie(reply, session);
            else
                enterDoubt(address);
            answer(std::move(read));
        });
}

void ServerClient::askHealth(Answer<Health> answer)
{
    constexpr qint64 healthCap = 65536;
    QNetworkReply* reply =
        startWithin(readWindow(healthCap), [&] { return manager->get(request(QStringLiteral("healthz"), 10000, false)); });
    const quint64 address = addressMark;
    const quint64 doubts = doubtCount;
    awaitAnswer(reply, healthCap, true,
        [this, address, doubts, answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
            if (!result && result.error().code.find(':') != std::string::npos) {
                answer(result.takeError());
                return;
            }
            base::Result<Health> health = readHealth(result ? *result : QByteArray());
            if (!health) {
                enterDoubt(address);
                answer(std::move(health));
                return;
            }
            if (!health->api.contains(u"v1")) {
                enterDoubt(address);
                answer(versionRefusal(health->api));
                return;
            }
            if (address == addressMark && doubts == doubtCount)
                inDoubt = false;
            answer(std::move(health));
        });
}

} // namespace zorv::core
