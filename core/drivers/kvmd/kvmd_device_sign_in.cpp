#include "core/drivers/kvmd/kvmd_device.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/drivers/kvmd/kvmd_sign_in_out.h"
#include "core/net/answer_soon.h"
#include "core/secrets/sign_in_words.h"
#include "core/wall/kvm_probe.h"

namespace zorv::core {

namespace {

const QString underWayOrNothing = QStringLiteral("a sign-in to it is under way, or the last one came to nothing");

// The seconds a session lasts, asked for with each login. The program never gives a session back
// (kvmd's logout ends every session of the user, the browser's as well), so without an end the
// sessions of every start would pile up on the device; kvmd 4.53 and later end one after the
// seconds its login asked for (at most as many as the device's own limit), and a token past its
// end is refused like any other, which signs the device in again. An older kvmd reads no such field.
constexpr char16_t sessionSeconds[] = u"86400";

// A user name outside kvmd's rule, which the device refuses before it looks at the password.
base::Error userNameRefused(const QString& user)
{
    return base::Error(QStringLiteral("auth_failed"),
                       QStringLiteral("The KVM takes no user name \"%1\": a PiKVM's user names are lower-case "
                                      "letters, digits and the signs @ . _ -, beginning with a letter or _ and "
                                      "ending in neither @ nor a full stop. Change the user name.")
                           .arg(jsonShortText(QJsonValue(user), 40)));
}

} // namespace

SignInPacing& KvmdDevice::pacing() const
{
    return paces.pacing ? *paces.pacing : SignInPacing::shared();
}

std::shared_ptr<SignInPacing> KvmdDevice::pacingShared() const
{
    if (paces.pacing)
        return paces.pacing;
    // The process-wide pacing lives as long as the process: held without owning it.
    return std::shared_ptr<SignInPacing>(std::shared_ptr<SignInPacing>(), &SignInPacing::shared());
}

SignInPacing::Key KvmdDevice::signInKey() const
{
    return SignInPacing::keyOf(u"login", address, user, password.view());
}

SignInPacing::Paces KvmdDevice::signInBases() const
{
    const qint64 loginTime = qint64(paces.wait) * 5 / 2 + paces.transfer + paces.connect;
    return {paces.wrongPasswordWait, paces.retryWait, loginTime};
}

void KvmdDevice::forgetSignIns(const WayIn& way, const QString& secret, const KvmdPace& paces)
{
    SignInPacing& pacing = paces.pacing ? *paces.pacing : SignInPacing::shared();
    pacing.forgetSecret(way.address, way.user, secret);
}

void KvmdDevice::withToken(TokenAnswer answer)
{
    // A device whose sign-in is switched off takes every call without a session: no token.
    if (!token.isEmpty() || signInOff) {
        answerSoon(this, [answer = std::move(answer), given = token] { answer(given); });
        return;
    }
    if (signInFailure && now() < signInHeldUntil) {
        answerSoon(this, [answer = std::move(answer), held = *signInFailure] { answer(held); });
        return;
    }
    if (password.isEmpty()) {
        answerSoon(this, [answer = std::move(answer)] {
            answer(base::Error("no_password", "No password saved for this device"));
        });
        return;
    }
    if (signingIn) {
        waitForSignIn(waiting, std::move(answer));
        return;
    }
    if (std::optional<base::Error> inTheWay = pacingSays()) {
        if (!otherSignInUnderWay()) {
            answerSoon(this, [answer = std::move(answer), held = *inTheWay] { answer(held); });
            return;
        }
        waitForSignIn(waiting, std::move(answer));
        signingIn = true;
        waitForTheOtherSignIn();
        return;
    }
    waitForSignIn(waiting, std::move(answer));
    signIn();
}

std::optional<base::Error> KvmdDevice::pacingSays() const
{
    const SignInPacing& kept = pacing();
    const SignInPacing::Key key = signInKey();
    if (kept.waitLeft(key) == 0)
        return std::nullopt;
    if (kept.wrongCount(key) > 0)
        return loginRejected();
    if (signInFailure && signInPacingSeen && kept.stateOf(key) == signInPacingSeen)
        return signInFailure;
    return noSignIn(underWayOrNothing);
}

bool KvmdDevice::otherSignInUnderWay() const
{
    return pacing().anotherUnderWay(signInKey());
}

void KvmdDevice::waitForTheOtherSignIn()
{
    Q_EMIT waitsForAnotherSignIn();
    const SignInPacing::Key key = signInKey();
    pacing().callWhenDue(key, this, pacing().waitLeft(key) + 5, [this] { afterTheOtherSignIn(); });
}

void KvmdDevice::afterTheOtherSignIn()
{
    const std::optional<base::Error> inTheWay = pacingSays();
    if (!inTheWay)
        signIn();
    else if (otherSignInUnderWay())
        waitForTheOtherSignIn();
    else
        signInDone(*inTheWay);
}

void KvmdDevice::signIn()
{
    signingIn = true;
    Ask login;
    login.verb = QByteArrayLiteral("POST");
    login.path = QStringLiteral("/api/auth/login");
    login.type = QByteArrayLiteral("application/x-www-form-urlencoded");
    login.timeout = paces.wait * 5 / 2;
    login.patient = true; // it changes the device: never given up for not having gone out
    login.wantAsSent.append(QByteArrayLiteral("location"));
    Ask check;
    check.path = QStringLiteral("/api/auth/check");
    check.wantAsSent.append(QByteArrayLiteral("location"));

    auto* signInAsker = new DeviceAsker(where(), askerPaces(), QByteArrayLiteral("auth_token"), this);
    connect(signInAsker, &DeviceAsker::showedItsCertificate, this, &KvmdDevice::passOnCertificate);

    const std::optional<qint64> sinceOwn = asker.sinceAnswer();
    const bool answeredLately = (sinceOwn && *sinceOwn <= paces.connect)
        || (signInAnsweredAt >= 0 && now() - signInAnsweredAt <= paces.connect);
    if (!httpsOnly && answeredLately) {
        answerSoon(this, [this, signInAsker, login] { afterTheCheck(signInAsker, login, std::nullopt, true); });
        return;
    }
    signInAsker->send(check, {}, [this, signInAsker, login](base::Result<DeviceAsker::Reply> got) {
        if (!got.ok()) {
            afterTheCheck(signInAsker, login, got.takeError(), false);
            return;
        }
        afterTheCheck(signInAsker, login, sentToHttps(got->status, got->asSent.value("location")), true);
    });
}

void KvmdDevice::afterTheCheck(DeviceAsker* signInAsker, const Ask& login, std::optional<base::Error> error,
                               bool answered)
{
    if (answered)
        signInAnsweredAt = now();
    if (error && error->is("https_only")) {
        signInAsker->deleteLater();
        noteReached();
        httpsOnly = true;
        signInFailure = *error;
        signInHeldUntil = now() + paces.retryWait;
        signInDone(*error);
        return;
    }
    if (error) {
        signInAsker->deleteLater();
        signInDone(noteUnreached(*error, false));
        return;
    }
    sendSignIn(signInAsker, login);
}

void KvmdDevice::sendSignIn(DeviceAsker* signInAsker, const Ask& login)
{
    if (std::optional<base::Error> inTheWay = pacingSays()) {
        signInAsker->deleteLater();
        if (otherSignInUnderWay())
            waitForTheOtherSignIn();
        else
            signInDone(*inTheWay);
        return;
    }
    auto out = std::make_shared<SignInOut>();
    out->device = this;
    out->asker = signInAsker;
    out->pacing = pacingShared();
    out->key = signInKey();
    out->bases = signInBases();
    out->ticket = out->pacing->startTry(out->key, out->bases);
    out->address = address;
    out->user = user;
    signInUnderWay = out;

    DeviceAsker::Ask copy = login;
    copy.body = base::formBody({{"user", user}, {"passwd", password.view()}, {"expire", QStringView(sessionSeconds)}});
    signInAsker->send(copy, {}, [out](base::Result<DeviceAsker::Reply> got) {
        if (out->asker)
            out->asker->deleteLater();
        base::Result<Reply> reply = got.ok() ? base::Result<Reply>(replyOf(std::move(got).value()))
                                             : base::Result<Reply>(got.takeError());
        const LoginOutcome outcome = readLogin(*out, reply);
        KvmdDevice* device = out->device;
        if (!device)
            return;
        if (outcome.answered)
            device->signInAnsweredAt = device->now();
        device->signInUnderWay.reset();
        device->afterLogin(outcome);
    });
    base::wipe(copy.body);
}

KvmdDevice::LoginOutcome KvmdDevice::readLogin(const SignInOut& out, const base::Result<Reply>& got)
{
    LoginOutcome outcome;
    SignInPacing& told = *out.pacing;
    if (!got.ok()) {
        outcome.error = got.error();
        if (SignInPacing::counts(outcome.error)) {
            told.failedToAsk(out.key, out.bases, out.ticket);
            outcome.kind = LoginOutcome::failed;
        } else {
            told.undoTry(out.key, out.ticket);
        }
        return outcome;
    }
    outcome.answered = true;
    const Reply& reply = got.value();
    if (const std::optional<QUrl> https = KvmProbe::httpsRedirect(out.address, reply.status, reply.location)) {
        told.failedToAsk(out.key, out.bases, out.ticket);
        outcome.kind = LoginOutcome::failed;
        outcome.error = KvmProbe::httpsOnlyError(*https);
        return outcome;
    }
    if (reply.status == 401 || reply.status == 403) {
        told.wrongPassword(out.key, out.bases);
        outcome.kind = LoginOutcome::wrongPassword;
        return outcome;
    }
    if (reply.status == 200) {
        outcome.token = tokenOf(reply.body, reply.cookies);
        if (!outcome.token.isEmpty() || kvmdSignInOff(reply.body, reply.cookies)) {
            told.forget(out.key);
            outcome.kind = LoginOutcome::signedIn;
            return outcome;
        }
    }
    told.failedToAsk(out.key, out.bases, out.ticket);
    outcome.kind = LoginOutcome::failed;
    // kvmd checks the form of the user name before anything else and answers 400.
    if (reply.status == 400 && !kvmdUserNameForm(out.user)) {
        outcome.error = userNameRefused(out.user);
        return outcome;
    }
    outcome.error = reply.status == 200
        ? base::Error("bad_response", "Login succeeded but the device returned no session token")
        : base::Error(QStringLiteral("bad_response"), QStringLiteral("Login failed (HTTP %1)").arg(reply.status));
    return outcome;
}

void KvmdDevice::afterLogin(const LoginOutcome& outcome)
{
    if (outcome.answered)
        noteReached();
    const SignInPacing::Key key = signInKey();
    switch (outcome.kind) {
    case LoginOutcome::none:
        signInDone(noteUnreached(outcome.error, false));
        return;
    case LoginOutcome::failed: {
        const bool toHttps = outcome.error.is("https_only");
        httpsOnly = httpsOnly || toHttps;
        base::Error held = toHttps || outcome.error.is("auth_failed") ? outcome.error
            : pacing().wrongCount(key) == 0 ? noSignIn(outcome.error.messageText())
                                            : loginRejected();
        signInFailure = held;
        signInPacingSeen = pacing().stateOf(key);
        signInHeldUntil = 0;
        signInDone(held);
        return;
    }
    case LoginOutcome::wrongPassword:
        signInFailure = loginRejected();
        signInPacingSeen = pacing().stateOf(key);
        signInHeldUntil = 0;
        signInDone(*signInFailure);
        return;
    case LoginOutcome::signedIn:
        break;
    }
    signInFailure.reset();
    signInPacingSeen.reset();
    httpsOnly = false;
    token = outcome.token;
    signInOff = token.isEmpty();
    freshConsoleToken = signInForConsole ? token : QByteArray();
    signInForConsole = false;
    if (refusedConsoleToken != token)
        refusedConsoleToken.clear();
    const QPointer<KvmdDevice> self(this);
    signInDone(token);
    if (self)
        Q_EMIT passGiven();
}

void KvmdDevice::signInDone(const base::Result<QByteArray>& result)
{
    signingIn = false;
    const QList<TokenAnswer> waited = std::exchange(waiting, {});
    for (const TokenAnswer& call : waited)
        call(result);
}

void KvmdDevice::stillThere(std::function<void(std::optional<base::Error>)> done)
{
    if (answeredAt != -1 && now() - answeredAt < paces.signInCheckEvery) {
        answerSoon(this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    if (heldDown()) {
        answerSoon(this, [done = std::move(done), held = *downError] { done(held); });
        return;
    }
    Ask check;
    check.path = QStringLiteral("/api/auth/check");
    send(check, {}, [this, done = std::move(done)](base::Result<Reply> got) {
        if (!got.ok()) {
            if (isReachError(got.error()))
                done(noteUnreached(got.error(), false));
            else
                done(std::nullopt);
            return;
        }
        noteReached();
        if (sentToHttps(got->status, got->location))
            httpsOnly = true;
        done(std::nullopt);
    });
}

std::optional<QJsonObject> KvmdDevice::readVersion(const Reply& reply)
{
    if (reply.status == 404) {
        versionEndpoint = false;
        return std::nullopt;
    }
    if (reply.status != 200)
        return std::nullopt;
    base::Result<QJsonObject> result = kvmdAnswerResult(reply.body);
    if (!result.ok())
        return std::nullopt;
    versionEndpoint = true;
    return std::move(result).value();
}

void KvmdDevice::identify(std::function<void(base::Result<Identity>)> answer)
{
    Ask check;
    check.path = QStringLiteral("/api/auth/check");
    check.evenWhenDown = true;
    ask(check, [this, answer = std::move(answer)](base::Result<QJsonObject> checked) {
        if (!checked.ok()) {
            answer(checked.takeError());
            return;
        }
        Ask version;
        version.path = QStringLiteral("/api/upgrade/version");
        version.evenWhenDown = true;
        request(version, [this, answer](base::Result<Reply> got) {
            if (!got.ok()) {
                answer(got.takeError());
                return;
            }
            Identity identity;
            std::tie(identity.model, identity.version) = kvmdModelAndVersion(readVersion(got.value()).value_or(QJsonObject()));
            if (versionEndpoint == true) {
                identifyHost(identity, answer);
                return;
            }
            // A plain PiKVM: the model and version are in "/api/info", and it has no hostname call.
            Ask info;
            info.path = QStringLiteral("/api/info");
            info.evenWhenDown = true;
            ask(info, [this, answer, identity](base::Result<QJsonObject> told) mutable {
                if (told.ok() && identity.model.isEmpty() && identity.version.isEmpty())
                    std::tie(identity.model, identity.version) = kvmdInfoModelAndVersion(told.value());
                if (versionEndpoint == false)
                    answer(identity);
                else
                    identifyHost(identity, answer);
            });
        });
    });
}

void KvmdDevice::identifyHost(Identity identity, const std::function<void(base::Result<Identity>)>& answer)
{
    Ask host;
    host.path = QStringLiteral("/api/system/get_hostname");
    host.evenWhenDown = true;
    ask(host, [answer, identity](base::Result<QJsonObject> named) mutable {
        if (named.ok())
            identity.hostname = kvmdHostname(named.value());
        else if (!named.error().is("bad_response")) {
            answer(named.takeError());
            return;
        }
        answer(identity);
    });
}

} // namespace zorv::core
