// The controller's session: the service root checked and the password sent on one connection.
#include "core/drivers/redfish/redfish_device.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/redfish_console_answers.h"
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

base::Error closesEveryConnection()
{
    return base::Error("no_sign_in",
        "The controller closes the connection after every answer, so its password cannot go on the connection its "
        "number was asked on: Zorv does not send it. It is asked again at the next look.");
}

// A session token the controller handed out that can be sent back to it to end the session,
// though it is not one this program takes.
bool canGoBack(const QByteArray& given)
{
    return !given.isEmpty() && given.size() <= 8192 && DeviceAsker::printable(given);
}

} // namespace

// One sign-in whose POST is out, shared by the device and the answer's callback.
struct RedfishDevice::SignInOut {
    QPointer<RedfishDevice> device;
    QPointer<HttpPostLine> line;
    // Shared, so that an answer that comes after the device is gone still finds it; empty:
    // the process-wide pacing.
    std::shared_ptr<SignInPacing> pacing;
    SignInPacing::Key key;
    SignInPacing::Paces tryParameters;
    SignInPacing::Try pacingTry;
    bool checkedSame = false;
    QJsonObject root;
    int tries = 1;
    std::optional<Closing> closing;
    // Gives a session back without the device.
    std::function<void(const QString& path, const QByteArray& token)> giveBack;

    SignInPacing& paced() const { return pacing ? *pacing : SignInPacing::shared(); }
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

HttpPostLine* RedfishDevice::makeSignInLine(const QByteArray& pin)
{
    // The line's own connection carries the root's GET and then the password, and nothing else;
    // held to `pin` when one is given. Each request sets its own time limits.
    const DeviceAsker::Where where = pin.isEmpty() ? DeviceAsker::Where{address, knownByCertificate, certificate}
                                                   : DeviceAsker::Where{address, true, pin};
    auto* line = new HttpPostLine(where, HttpPostLine::Paces{paces.connect, paces.rootTime,
                                                             paces.connect + paces.wait + paces.rootTime},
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

void RedfishDevice::signIn(int tries, std::optional<Closing> closing)
{
    signingIn = true;
    HttpPostLine* line = makeSignInLine(closing ? closing->pin : QByteArray());
    sameController(line, [this, line, tries, closing](base::Result<bool> same, bool closes) {
        if (!same.ok()) {
            line->deleteLater();
            settleWaiting(same.error());
            return;
        }
        const Closing here{line->shownDigest(), redfish::uuidNumberOf(root)};
        if (closing && here.number != closing->number) {
            // The first connection's controller and this one's are not known to be one.
            line->deleteLater();
            root = QJsonObject();
            settleWaiting(noSignIn(QStringLiteral(
                "its controller gave another number for itself (the UUID of its Redfish service) on its next "
                "connection, so its password was not sent")));
            return;
        }
        if (closes) {
            line->deleteLater();
            if (closing)
                signInOnAHeldLine(*closing, same.value(), std::exchange(root, QJsonObject()), tries);
            else
                notOnThisLine(tries, here);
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
        sendSignIn(line, same.value(), tries, closing ? *closing : here);
    });
}

void RedfishDevice::signInOnAHeldLine(const Closing& closing, bool checkedSame, QJsonObject checkedRoot, int tries)
{
    // Without a certificate to hold the new connection to, nothing tells that the controller
    // answering on it is the one that was checked.
    if (closing.pin.isEmpty()) {
        settleWaiting(closesEveryConnection());
        return;
    }
    std::optional<base::Error> wait = loginWait();
    if (!wait)
        wait = sessionWait();
    if (wait) {
        if (anotherSignInUnderWay())
            afterTheOtherSignIn();
        else
            settleWaiting(*wait);
        return;
    }
    root = std::move(checkedRoot);
    sendSignIn(makeSignInLine(closing.pin), checkedSame, tries, closing);
}

void RedfishDevice::sameController(HttpPostLine* line, std::function<void(base::Result<bool>, bool)> answer)
{
    const QString cards = redfish::machineOf(machine).second;
    HttpPostLine::Post get;
    get.verb = "GET";
    get.path = QStringLiteral("/redfish/v1/");
    get.limit = 2097152;
    get.headers = {{"Accept", "application/json"}, {"OData-Version", "4.0"}};
    get.keep = true;
    get.quiet = paces.rootTime;
    get.total = paces.connect + paces.wait + paces.rootTime;
    line->send(get, QByteArray(), [this, cards, answer = std::move(answer)](base::Result<DeviceAsker::Reply> got) {
        root = QJsonObject();
        if (!got.ok()) {
            answer(countReachFailure(got.error()), false);
            return;
        }
        noteAnswered();
        const DeviceAsker::Reply& reply = got.value();
        const std::optional<QJsonObject> served = redfish::serviceRootOf(reply.status, reply.body);
        if (!served) {
            answer(base::Error(QStringLiteral("bad_response"),
                QStringLiteral("The controller did not show its service root (HTTP %1), which is read before its password goes")
                    .arg(reply.status)), reply.closes);
            return;
        }
        root = *served;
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

// The controller closed the connection its root was read on: once more on a new connection held
// to the certificate the first one showed, where the root is read and checked again.
void RedfishDevice::notOnThisLine(int tries, std::optional<Closing> closing)
{
    if (tries <= 1) {
        signIn(tries + 1, closing);
        return;
    }
    settleWaiting(closesEveryConnection());
}

void RedfishDevice::sendSignIn(HttpPostLine* line, bool checkedSame, int tries, std::optional<Closing> closing)
{
    auto out = std::make_shared<SignInOut>();
    out->device = this;
    out->line = line;
    out->pacing = paces.pacing;
    out->closing = std::move(closing);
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
    out->pacingTry = out->paced().startTry(out->key, out->tryParameters);
    signInOut = out;

    // The buffer holds the only copy of the body and wipes it when the answer came.
    auto* buffer = new QBuffer(line);
    buffer->setData(base::jsonBody({{"Password", password.view()}, {"UserName", user}}));
    buffer->open(QIODevice::ReadOnly);
    HttpPostLine::Post post;
    post.path = QStringLiteral("/redfish/v1/SessionService/Sessions");
    post.type = "application/json";
    post.body = buffer;
    post.secret = true;
    post.limit = 2097152;
    post.headers = {{"Accept", "application/json"}, {"OData-Version", "4.0"}};
    post.wantAsSent = {"X-Auth-Token", "Location"};
    post.quiet = paces.signInTime;
    post.total = paces.connect + paces.wait + paces.signInTime;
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
            if (!came.leftPath.isEmpty() && out->giveBack)
                out->giveBack(came.leftPath, came.leftToken);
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
    came.closing = out.closing;
    came.root = out.root;
    SignInPacing& pacing = out.paced();
    const bool counts = !gone || pacing.stateOf(out.key).has_value();
    if (!answer.ok()) {
        came.failure = answer.error();
        if (SignInPacing::counts(answer.error())) {
            if (counts)
                pacing.failedToAsk(out.key, out.tryParameters, out.pacingTry);
            came.kind = 2;
        } else {
            pacing.undoTry(out.key, out.pacingTry);
            came.kind = 3;
        }
        return came;
    }
    const DeviceAsker::Reply& reply = answer.value();
    if (reply.status == 401 || reply.status == 403) {
        if (counts)
            pacing.wrongPassword(out.key, out.tryParameters);
        came.kind = 1;
        return came;
    }
    // Controllers answer a new session 201 as Redfish has it, 200, or 204 without a body: any
    // success with a token makes one.
    const QByteArray given = reply.asSent.value("x-auth-token");
    const bool made = reply.status >= 200 && reply.status <= 299;
    const QString path = made ? redfish::sessionPathOf(reply.asSent.value("location"), reply.body) : QString();
    if (made && isTokenShaped(given)) {
        pacing.forget(out.key);
        came.kind = 0;
        came.token = given;
        came.sessionPath = path;
        return came;
    }
    if (!path.isEmpty() && canGoBack(given)) {
        // A session the controller made and this program does not take still goes back.
        came.leftPath = path;
        came.leftToken = given;
    }
    if (counts)
        pacing.failedToAsk(out.key, out.tryParameters, out.pacingTry);
    came.kind = 2;
    came.failure = base::Error(QStringLiteral("bad_response"), QStringLiteral("Login failed (HTTP %1)").arg(reply.status));
    return came;
}

void RedfishDevice::tookSignIn(SignInCame came)
{
    if (!came.leftPath.isEmpty())
        giveSessionBack(came.leftPath, came.leftToken);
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
            // The connection the controller was checked on closed before the password went.
            if (came.tries >= 2 && came.closing)
                signInOnAHeldLine(*came.closing, came.checkedSame, came.root, came.tries);
            else
                notOnThisLine(came.tries, came.closing);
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
