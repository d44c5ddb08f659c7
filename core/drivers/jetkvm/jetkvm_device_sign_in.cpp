#include "core/drivers/jetkvm/jetkvm_device.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/drivers/jetkvm/jetkvm_device_answers.h"
#include "core/drivers/jetkvm/jetkvm_device_parts.h"
#include "core/net/answer_soon.h"
#include "core/secrets/sign_in_words.h"

#include <algorithm>

namespace zorv::core {

namespace {

constexpr qint64 signInAnswerLimit = 2097152;

base::Error tooManyWrong()
{
    return base::Error("auth_failed", "The JetKVM is refusing logins after too many wrong passwords - try again later");
}

std::shared_ptr<SignInPacing> pacingOf(const JetKvmPace& paces)
{
    if (paces.pacing)
        return paces.pacing;
    // The process-wide pacing lives as long as the process: held without owning it.
    return std::shared_ptr<SignInPacing>(std::shared_ptr<SignInPacing>(), &SignInPacing::shared());
}

} // namespace

base::Error jetkvm::notSetUp()
{
    return base::Error("not_set_up", "This JetKVM has not been set up yet. Open its own page once and choose how it "
                                     "is signed in to; then it can be added here.");
}

base::Error jetkvm::passwordRejected()
{
    return base::Error("auth_failed", "Login rejected - check the password");
}

SignInPacing& JetKvmDevice::pacing() const
{
    return paces.pacing ? *paces.pacing : SignInPacing::shared();
}

SignInPacing::Key JetKvmDevice::pacingKey() const
{
    return SignInPacing::keyOf(u"login", address, u"", password.view());
}

SignInPacing::Paces JetKvmDevice::bases() const
{
    return {paces.wrongPasswordWait, paces.retryWait, qint64(paces.connect) + qint64(paces.wait) * 5 / 2 + paces.transfer};
}

bool JetKvmDevice::otherTryUnderWay() const
{
    return pacing().anotherUnderWay(pacingKey());
}

void JetKvmDevice::forgetSignIns(const QUrl& address, const QString& secret, const JetKvmPace& paces)
{
    pacingOf(paces)->forgetSecret(address, u"", secret);
}

void JetKvmDevice::withToken(TokenAnswer done)
{
    if (!token.isEmpty() || noPassword || password.isEmpty()) {
        // Without a saved password the JetKVM decides: a refusal comes back as HTTP 401.
        answerSoon(this, [done = std::move(done), given = noPassword ? QByteArray() : token] { done(given); });
        return;
    }
    if (signingIn) {
        owedTokens.append(std::move(done));
        return;
    }
    if (std::optional<base::Error> held = whyNotNow()) {
        if (otherTryUnderWay()) {
            owedTokens.append(std::move(done));
            signingIn = true;
            afterTheOtherSignIn();
            return;
        }
        answerSoon(this, [done = std::move(done), held = *held] { done(held); });
        return;
    }
    owedTokens.append(std::move(done));
    signIn();
}

std::optional<base::Error> JetKvmDevice::whyNotNow() const
{
    const SignInPacing::Key key = pacingKey();
    if (pacing().waitLeft(key) == 0)
        return std::nullopt;
    if (refusal && refusalMark && *refusalMark == pacing().stateOf(key))
        return refusal;
    if (pacing().wrongCount(key) == 0)
        return noSignIn(QStringLiteral("a sign-in to it is under way, or the last one came to nothing"));
    return jetkvm::passwordRejected();
}

void JetKvmDevice::afterTheOtherSignIn()
{
    Q_EMIT waitsForAnotherSignIn();
    const SignInPacing::Key key = pacingKey();
    pacing().callWhenDue(key, this, pacing().waitLeft(key) + 5, [this] {
        std::optional<base::Error> held = whyNotNow();
        if (!held)
            return signIn();
        if (otherTryUnderWay())
            return afterTheOtherSignIn();
        endSignIn(*held);
    });
}

void JetKvmDevice::endSignIn(const base::Result<QByteArray>& result)
{
    signingIn = false;
    const QList<TokenAnswer> owed = std::exchange(owedTokens, {});
    for (const TokenAnswer& call : owed)
        call(result);
}

void JetKvmDevice::signIn()
{
    signingIn = true;
    const std::optional<QUrl> twin = twinCheck ? httpsTwin() : std::nullopt;
    if (!twin)
        return signInNow();
    // A plain address whose HTTPS twin answers may be a device the wall has already.
    theProbe().askWithFlag(*twin, [self = QPointer<JetKvmDevice>(this), twin = *twin](KvmProbe::Found found) {
        if (!self)
            return;
        if (std::optional<base::Error> refused = self->twinCheck(self->address, found)) {
            if (!found.certificate.isEmpty())
                Q_EMIT self->httpsShowed(self->address, twin, found.certificate);
            return self->endSignIn(*refused);
        }
        self->signInNow();
    });
}

void JetKvmDevice::signInNow()
{
    DeviceAsker* signInAsker = newAsker();
    QPointer<DeviceAsker> guarded(signInAsker);
    if (address.scheme() == QLatin1String("http")) {
        // The password goes over plain HTTP only once the JetKVM shows it asks for one: one
        // that names itself on "/device" without a session signs in nobody.
        DeviceAsker::Ask which;
        which.path = QStringLiteral("/device");
        which.limit = signInAnswerLimit;
        signInAsker->send(which, {}, [this, self = QPointer<JetKvmDevice>(this), guarded](auto got) {
            if (!self) {
                if (guarded)
                    guarded->deleteLater();
                return;
            }
            if (!got.ok())
                return failedBeforeSending(guarded, got.error());
            lastAnswer = now();
            const std::optional<QString> named =
                got.value().status == 200 ? jetkvm::numberIn(got.value().body) : std::nullopt;
            if (!named || named->isEmpty())
                return sendSignIn(guarded);
            if (guarded)
                guarded->deleteLater();
            if (std::optional<base::Error> other = judge(*named, jetkvm::savedNumberIn(got.value().body)))
                return endSignIn(*other);
            noPassword = true;
            refusal.reset();
            refusalMark.reset();
            endSignIn(QByteArray());
        });
        return;
    }
    const std::optional<qint64> since = signInAsker->sinceAnswer();
    const bool answeredLately = (since && *since <= paces.connect)
        || (lastAnswer >= 0 && now() - lastAnswer <= paces.connect);
    if (answeredLately) {
        answerSoon(this, [this, guarded] { sendSignIn(guarded); });
        return;
    }
    DeviceAsker::Ask up;
    up.path = QStringLiteral("/device/status");
    up.limit = signInAnswerLimit;
    signInAsker->whenUp(up, [this, self = QPointer<JetKvmDevice>(this), guarded](std::optional<base::Error> error) {
        if (!self) {
            if (guarded)
                guarded->deleteLater();
            return;
        }
        if (error)
            return failedBeforeSending(guarded, *error);
        lastAnswer = now();
        sendSignIn(guarded);
    });
}

void JetKvmDevice::failedBeforeSending(DeviceAsker* signInAsker, const base::Error& error)
{
    if (signInAsker)
        signInAsker->deleteLater();
    noteFailure(error);
    endSignIn(error);
}

void JetKvmDevice::sendSignIn(DeviceAsker* signInAsker)
{
    if (!signInAsker)
        return endSignIn(DeviceAsker::droppedError());
    if (std::optional<base::Error> held = whyNotNow()) {
        signInAsker->deleteLater();
        if (otherTryUnderWay())
            return afterTheOtherSignIn();
        return endSignIn(*held);
    }
    auto out = std::make_shared<SignInOut>();
    out->device = this;
    out->asker = signInAsker;
    out->pacing = pacingOf(paces);
    out->key = pacingKey();
    out->bases = bases();
    out->retryAfterCap = paces.retryAfterCeiling;
    out->tried = out->pacing->startTry(out->key, out->bases);
    signInUnderWay = out;

    DeviceAsker::Ask login;
    login.verb = QByteArrayLiteral("POST");
    login.path = QStringLiteral("/auth/login-local");
    login.type = QByteArrayLiteral("application/json");
    login.body = base::jsonBody({{"password", password.view()}});
    login.limit = signInAnswerLimit;
    login.timeout = paces.wait * 5 / 2;
    login.patient = true; // it changes the device's session: never given up for not having gone out
    login.wantAsSent = {QByteArrayLiteral("Retry-After")};
    signInAsker->send(login, {}, [out](base::Result<DeviceAsker::Reply> got) {
        if (out->asker)
            out->asker->deleteLater();
        SignInCame came;
        SignInPacing& pacing = *out->pacing;
        if (!got.ok()) {
            came.error = got.error();
            if (SignInPacing::counts(came.error)) {
                came.kind = SignInCame::noVerdict;
                pacing.failedToAsk(out->key, out->bases, out->tried);
            } else {
                came.kind = SignInCame::transportFailed;
                pacing.undoTry(out->key, out->tried);
            }
        } else {
            const DeviceAsker::Reply& reply = got.value();
            came.answered = true;
            const std::optional<QByteArray> given = jetkvm::tokenFrom(reply.cookies);
            if (reply.status == 400) {
                came.kind = SignInCame::noPasswordNeeded;
                pacing.forget(out->key);
            } else if (reply.status == 401) {
                came.kind = SignInCame::wrongPassword;
                pacing.wrongPassword(out->key, out->bases);
            } else if (reply.status == 429) {
                came.kind = SignInCame::tooMany;
                const qint64 asked = jetkvm::retryAfterMs(reply.asSent.value("retry-after"), out->retryAfterCap);
                pacing.holdFor(out->key, std::max<qint64>(asked, out->bases.wrongWait), out->tried);
            } else if (reply.status == 200 && given) {
                came.kind = SignInCame::signedIn;
                came.token = *given;
                pacing.forget(out->key);
            } else {
                came.kind = SignInCame::noVerdict;
                came.error = base::Error(QStringLiteral("bad_response"),
                                         QStringLiteral("Login failed (HTTP %1)").arg(reply.status));
                pacing.failedToAsk(out->key, out->bases, out->tried);
            }
        }
        JetKvmDevice* device = out->device;
        if (!device)
            return;
        if (came.answered)
            device->lastAnswer = device->now();
        device->signInUnderWay.reset();
        device->signInCame(came);
    });
    base::wipe(login.body);
}

void JetKvmDevice::signInCame(const SignInCame& came)
{
    if (came.answered)
        seenNow();
    const SignInPacing::Key key = pacingKey();
    switch (came.kind) {
    case SignInCame::transportFailed:
        noteFailure(came.error);
        return endSignIn(came.error);
    case SignInCame::noVerdict:
        refusal = pacing().wrongCount(key) == 0 ? noSignIn(came.error.messageText()) : jetkvm::passwordRejected();
        refusalMark = pacing().stateOf(key);
        return endSignIn(*refusal);
    case SignInCame::wrongPassword: {
        refusal = jetkvm::passwordRejected();
        refusalMark = pacing().stateOf(key);
        const std::optional<SignInPacing::State> mark = *refusalMark;
        freshFromItsBox([self = QPointer<JetKvmDevice>(this), mark](bool fresh) {
            if (!self)
                return;
            const base::Error worded = fresh ? jetkvm::notSetUp() : jetkvm::passwordRejected();
            if (self->refusalMark && *self->refusalMark == mark
                && self->pacing().stateOf(self->pacingKey()) == mark)
                self->refusal = worded;
            self->endSignIn(worded);
        });
        return;
    }
    case SignInCame::tooMany:
        refusal = tooManyWrong();
        refusalMark = pacing().stateOf(key);
        return endSignIn(*refusal);
    case SignInCame::noPasswordNeeded:
        noPassword = true;
        refusal.reset();
        refusalMark.reset();
        return endSignIn(QByteArray());
    case SignInCame::signedIn:
        refusal.reset();
        refusalMark.reset();
        token = came.token;
        return endSignIn(token);
    }
}

void JetKvmDevice::freshFromItsBox(std::function<void(bool)> done)
{
    DeviceAsker::Ask ask;
    ask.path = QStringLiteral("/device/status");
    ask.limit = 65536;
    asker->send(ask, {}, [self = QPointer<JetKvmDevice>(this), done = std::move(done)](auto got) {
        if (!self)
            return;
        done(got.ok() && got.value().status == 200 && jetkvm::isFresh(got.value().body));
    });
}

} // namespace zorv::core
