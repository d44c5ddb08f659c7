// The controller's session: the service root checked and the password sent on one connection.
#include "core/drivers/redfish/redfish_device.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/controller_goodbyes.h"
#include "core/net/answer_soon.h"
#include "core/net/http_post_line.h"
#include "core/rules/redfish_paths.h"
#include "core/rules/token_shape.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonDocument>

namespace zorv::core {

namespace {

base::Error noPassword()
{
    return base::Error("no_password", "No password saved for this device");
}

base::Error underWayOrNothing()
{
    return noSignIn(QStringLiteral("a sign-in to it is under way, or the last one came to nothing"));
}

} // namespace

// One sign-in whose POST is out, shared by the device and the answer's callback.
struct RedfishDevice::SignInOut {
    QPointer<RedfishDevice> device;
    QPointer<HttpPostLine> line;
    SignInPacing* pacing = nullptr;
    SignInPacing::Key key;
    SignInPacing::Paces tryParameters;
    SignInPacing::Try pacingTry;
    bool checkedSame = false;
    QJsonObject root;
    int tries = 1;
    // Gives a session back without the device.
    std::function<void(const QString& path, const QByteArray& token)> giveBack;
};

SignInPacing& RedfishDevice::pacing() const
{
    return paces.pacing ? *paces.pacing : SignInPacing::shared();
}

SignInPacing::Key RedfishDevice::loginKey() const
{
    return SignInPacing::keyOf(u"login", address, user, password.view());
}

SignInPacing::Key RedfishDevice::sessionKey() const
{
    return SignInPacing::keyOf(u"session", address, user, password.view());
}

SignInPacing::Paces RedfishDevice::tryPaces() const
{
    return {paces.wrongPasswordWait, paces.retryWait, qint64(paces.signInTime) + paces.wait + paces.connect};
}

void RedfishDevice::withToken(std::function<void(base::Result<QByteArray>)> step)
{
    if (!token.isEmpty()) {
        answerSoon(this, [step = std::move(step), held = token] { step(held); });
        return;
    }
    if (password.length() == 0) {
        answerSoon(this, [step = std::move(step)] { step(noPassword()); });
        return;
    }
    if (signingIn) {
        waitForSignIn(waiting, std::move(step));
        return;
    }
    if (std::optional<base::Error> wait = loginWait()) {
        if (anotherSignInUnderWay()) {
            waitForSignIn(waiting, std::move(step));
            signingIn = true;
            afterTheOtherSignIn();
            return;
        }
        answerSoon(this, [step = std::move(step), failure = *wait] { step(failure); });
        return;
    }
    if (std::optional<base::Error> wait = sessionWait()) {
        answerSoon(this, [step = std::move(step), failure = *wait] { step(failure); });
        return;
    }
    waitForSignIn(waiting, std::move(step));
    signIn(1);
}

std::optional<base::Error> RedfishDevice::loginWait() const
{
    const SignInPacing::Key key = loginKey();
    if (pacing().waitLeft(key) == 0)
        return std::nullopt;
    if (pacing().wrongCount(key) > 0)
        return loginRejected();
    if (signInFailure && signInFailureState && pacing().stateOf(key) == signInFailureState)
        return *signInFailure;
    return underWayOrNothing();
}

std::optional<base::Error> RedfishDevice::sessionWait() const
{
    const SignInPacing::Key key = sessionKey();
    if (pacing().waitLeft(key) == 0)
        return std::nullopt;
    if (sessionRefusedState && pacing().stateOf(key) == sessionRefusedState)
        return base::Error("auth_failed", "The controller keeps rejecting the session");
    return underWayOrNothing();
}

bool RedfishDevice::anotherSignInUnderWay() const
{
    const SignInPacing::Key key = loginKey();
    return pacing().anotherUnderWay(key) && pacing().wrongCount(key) == 0;
}

void RedfishDevice::afterTheOtherSignIn()
{
    Q_EMIT waitsForAnotherSignIn();
    const SignInPacing::Key key = loginKey();
    pacing().callWhenDue(key, this, pacing().waitLeft(key) + 5, [this] {
        if (std::optional<base::Error> wait = loginWait()) {
            if (anotherSignInUnderWay())
                afterTheOtherSignIn();
            else
                settleWaiting(*wait);
            return;
        }
        if (std::optional<base::Error> wait = sessionWait()) {
            settleWaiting(*wait);
            return;
        }
        signIn(1);
    });
}

HttpPostLine* RedfishDevice::makeSignInLine()
{
    // The line's own connection carries the root's GET and then the password, and nothing else.
    const int total = paces.connect + paces.wait + std::max(paces.rootTime, paces.signInTime);
    auto* line = new HttpPostLine(DeviceAsker::Where{address, knownByCertificate, certificate},
                                  HttpPostLine::Paces{paces.connect, paces.wait + paces.signInTime, total},
                                  QByteArray(), this);
    connect(line, &HttpPostLine::showedItsCertificate, this, [this](const QByteArray& der) {
        if (!std::exchange(certificateShown, true))
            Q_EMIT showedItsCertificate(der);
    });
    return line;
}

void RedfishDevice::handSignInOver()
{
    if (signInOut && signInOut->line)
        goodbyes()->adopt(signInOut->line);
}

void RedfishDevice::signIn(int tries)
{
    signingIn = true;
    HttpPostLine* line = makeSignInLine();
    sameController(line, [this, line, tries](base::Result<bool> same, bool closes) {
        if (!same.ok()) {
            line->deleteLater();
            settleWaiting(same.error());
            return;
        }
        if (closes) {
            line->deleteLater();
            notOnThisLine(tries);
            return;
        }
        std::optional<base::Error> wait = loginWait();
        if (!wait)
            wait = sessionWait();
        if (wait) {
            line->deleteLater();
            if (anotherSignInUnderWay())
                afterTheOtherSignIn();
            else
                settleWaiting(*wait);
            return;
        }
        sendSignIn(line, same.value(), tries);
    });
}

void RedfishDevice::sameController(HttpPostLine* line, std::function<void(base::Result<bool>, bool)> answer)
{
    const QString cards = redfish::machineOf(machine).second;
    HttpPostLine::Post get;
    get.verb = "GET";
    get.path = QStringLiteral("/redfish/v1/");
    get.limit = 2097152;
    get.headers = {{"Accept", "application/json"}};
    get.keep = true;
    line->send(get, QByteArray(), [this, cards, answer = std::move(answer)](base::Result<DeviceAsker::Reply> got) {
        root = QJsonObject();
        if (!got.ok()) {
            answer(countReachFailure(got.error()), false);
            return;
        }
        noteAnswered();
        const DeviceAsker::Reply& reply = got.value();
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        if (reply.status != 200 || !document.isObject()
            || !document.object().contains(QLatin1String("RedfishVersion"))) {
            answer(base::Error(QStringLiteral("bad_response"),
                QStringLiteral("The controller did not show its service root (HTTP %1), which is read before its password goes")
                    .arg(reply.status)), reply.closes);
            return;
        }
        root = document.object();
        if (cards.isEmpty()) {
            answer(false, reply.closes);
            return;
        }
        const QString said = redfish::uuidNumberOf(root);
        if (said == cards) {
            answer(true, reply.closes);
            return;
        }
        base::Error refusal = said.isEmpty()
            ? base::Error("another_machine",
                  "The controller at this address does not say which it is (the UUID of its Redfish service), and the "
                  "one this card was added for did, so it was not sent the password, and nothing is done to it. If it "
                  "is this card's server now, change the card and type its password.")
            : base::Error("another_machine",
                  "Another server answers at this address: its controller gives another number for itself (the UUID "
                  "of its Redfish service) than the one this card was added for, so it was not sent the password, and "
                  "nothing is done to it. If it is this card's server now (another board, or its controller set back "
                  "to its factory settings), change the card and type its password.");
        answer(refuse(refusal), reply.closes);
    });
}

void RedfishDevice::notOnThisLine(int tries)
{
    if (tries <= 1) {
        signIn(tries + 1);
        return;
    }
    settleWaiting(base::Error("no_sign_in",
        "The controller closes the connection after every answer, so its password cannot go on the connection its "
        "number was asked on: Zorv does not send it. It is asked again at the next look."));
}

void RedfishDevice::sendSignIn(HttpPostLine* line, bool checkedSame, int tries)
{
    auto out = std::make_shared<SignInOut>();
    out->device = this;
    out->line = line;
    out->pacing = &pacing();
    out->key = loginKey();
    out->tryParameters = tryPaces();
    out->checkedSame = checkedSame;
    out->root = std::exchange(root, QJsonObject());
    out->tries = tries;
    out->giveBack = [goodbyes = QPointer<ControllerGoodbyes>(goodbyes()),
                     where = DeviceAsker::Where{address, knownByCertificate, certificate}, pace = paces](
                        const QString& path, const QByteArray& held) {
        if (goodbyes)
            goodbyes->giveBack(where, pace.connect, path, held, pace.goodbyeTime);
    };
    out->pacingTry = out->pacing->startTry(out->key, out->tryParameters);
    signInOut = out;

    // The buffer holds the only copy of the body and wipes it when the answer came.
    auto* buffer = new QBuffer(line);
    buffer->setData(base::jsonBody({{"Password", password.view()}, {"UserName", user}}));
    buffer->open(QIODevice::ReadOnly);
    HttpPostLine::Post post;
    post.path = QStringLiteral("/redfish/v1/SessionService/Sessions");
    post.type = "application/json";
    post.body = buffer;
    post.limit = 2097152;
    post.headers = {{"Accept", "application/json"}};
    post.wantAsSent = {"X-Auth-Token", "Location"};
    line->send(post, QByteArray(), [out, buffer](base::Result<DeviceAsker::Reply> answer) {
        buffer->close();
        base::wipe(buffer->buffer());
        if (out->line)
            out->line->deleteLater();
        RedfishDevice* device = out->device;
        SignInCame came = readSignIn(*out, answer, !device);
        if (!device) {
            // The device went while this was out: the session it made goes back at once.
            if (came.kind == 0 && !came.sessionPath.isEmpty() && out->giveBack)
                out->giveBack(came.sessionPath, came.token);
            return;
        }
        device->signInOut.reset();
        device->tookSignIn(std::move(came));
    });
}

RedfishDevice::SignInCame RedfishDevice::readSignIn(SignInOut& out, const base::Result<DeviceAsker::Reply>& answer,
                                                    bool gone)
{
    SignInCame came;
    came.checkedSame = out.checkedSame;
    came.tries = out.tries;
    const bool counts = !gone || out.pacing->stateOf(out.key).has_value();
    if (!answer.ok()) {
        came.failure = answer.error();
        if (isLineCut(answer.error())) {
            if (counts)
                out.pacing->failedToAsk(out.key, out.tryParameters, out.pacingTry);
            came.kind = 2;
        } else {
            out.pacing->undoTry(out.key, out.pacingTry);
            came.kind = 3;
        }
        return came;
    }
    const DeviceAsker::Reply& reply = answer.value();
    if (reply.status == 401 || reply.status == 403) {
        if (counts)
            out.pacing->wrongPassword(out.key, out.tryParameters);
        came.kind = 1;
        return came;
    }
    const QByteArray given = reply.asSent.value("x-auth-token");
    if ((reply.status == 200 || reply.status == 201) && isTokenShaped(given)) {
        out.pacing->forget(out.key);
        came.kind = 0;
        came.token = given;
        came.sessionPath = redfish::sessionPathOf(reply.asSent.value("location"), reply.body);
        came.root = out.root;
        return came;
    }
    if (counts)
        out.pacing->failedToAsk(out.key, out.tryParameters, out.pacingTry);
    came.kind = 2;
    came.failure = base::Error(QStringLiteral("bad_response"), QStringLiteral("Login failed (HTTP %1)").arg(reply.status));
    return came;
}

void RedfishDevice::tookSignIn(SignInCame came)
{
    switch (came.kind) {
    case 0:
        noteAnswered();
        signInFailure.reset();
        signInFailureState.reset();
        token = came.token;
        sessionPath = came.sessionPath;
        refusedPaths.clear();
        if (came.checkedSame)
            rememberSession(token);
        if (!came.root.isEmpty())
            rootUnderToken = std::make_pair(came.root, token);
        settleWaiting(token);
        return;
    case 1:
        noteAnswered();
        signInFailure = loginRejected();
        signInFailureState = pacing().stateOf(loginKey());
        settleWaiting(*signInFailure);
        return;
    case 2:
        if (!isLineCut(came.failure))
            noteAnswered();
        signInCameToNothing(came.failure);
        settleWaiting(*signInFailure);
        return;
    default:
        if (came.failure.is("line_made_anew")) {
            notOnThisLine(came.tries);
            return;
        }
        settleWaiting(countReachFailure(came.failure));
        return;
    }
}

void RedfishDevice::signInCameToNothing(const base::Error& failure)
{
    const SignInPacing::Key key = loginKey();
    signInFailure = pacing().wrongCount(key) > 0 ? loginRejected() : noSignIn(failure.messageText());
    signInFailureState = pacing().stateOf(key);
}

void RedfishDevice::settleWaiting(const base::Result<QByteArray>& result)
{
    signingIn = false;
    const SignInWaiters steps = std::exchange(waiting, SignInWaiters{});
    for (const auto& step : steps)
        step(result);
}

} // namespace zorv::core
