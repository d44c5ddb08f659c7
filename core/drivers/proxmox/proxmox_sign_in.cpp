// The token's sign-in of a Proxmox road: asked once for every road of one host and token.
#include "core/drivers/proxmox/proxmox_requests.h"

#include "base/wipe.h"
#include "core/rules/proxmox_address.h"
#include "core/drivers/proxmox/proxmox_answer.h"
#include "core/json/json_short_text.h"

#include <QHash>
#include <QJsonObject>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace zorv::core {

namespace {

constexpr qint64 versionAnswerLimit = 2097152;
constexpr qint64 probeAnswerLimit = 65536;
constexpr int versionLimit = 20;
constexpr qsizetype mostVersions = 256;
constexpr int longestShift = 10;

// The version text that a good check of a token read, by the token's pacing digest.
QHash<QByteArray, QString>& tokenVersions()
{
    static QHash<QByteArray, QString> versions;
    return versions;
}

base::Error authFailed()
{
    return base::Error("auth_failed", "Proxmox does not take the saved API token - check the token's ID and secret");
}

base::Error noSignIn(const QString& why)
{
    return base::Error(QStringLiteral("no_sign_in"), QStringLiteral("Proxmox does not take the token just now (") + why
                                                         + QStringLiteral("). It is asked again shortly."));
}

proxmox::Answer answerOf(const DeviceAsker::Reply& reply)
{
    return proxmox::Answer{reply.status, reply.body, reply.reason};
}

} // namespace

// One check of the token in flight.
struct ProxmoxRequests::SignInOut {
    std::shared_ptr<SignInPacing> pacing;
    SignInPacing::Key key;
    SignInPacing::Paces waits;
    SignInPacing::Try tryState;

    SignInPacing& pacingOf() const { return pacing ? *pacing : SignInPacing::shared(); }
};

ProxmoxRequests::~ProxmoxRequests()
{
    if (currentTry)
        currentTry->pacingOf().failedToAsk(currentTry->key, currentTry->waits, currentTry->tryState);
}

SignInPacing& ProxmoxRequests::pacing() const
{
    return paces.pacing ? *paces.pacing : SignInPacing::shared();
}

SignInPacing::Key ProxmoxRequests::signInKey() const
{
    return SignInPacing::keyOf(u"login", place.address, place.tokenId, secret.view());
}

qint64 ProxmoxRequests::tryTime() const
{
    return qint64(paces.connect) + paces.wait + paces.checkTime;
}

SignInPacing::Paces ProxmoxRequests::pacingWaits() const
{
    return SignInPacing::Paces{paces.wrongPasswordWait, paces.retryWait, tryTime()};
}

bool ProxmoxRequests::answersFresh() const
{
    return answersFound && now() - answersFoundAt <= tryTime();
}

void ProxmoxRequests::signedInFirst(Step step)
{
    const auto later = [this, step](base::Error error) {
        QTimer::singleShot(0, this, [step, error] { step(error); });
    };
    if (signInHolds()) {
        step(std::nullopt);
        return;
    }
    if (secret.isEmpty()) {
        later(base::Error("no_password", "No password saved for this device"));
        return;
    }
    if (!proxmox::isTokenId(place.tokenId) || !proxmox::isTokenSecret(secret.view())) {
        later(proxmox::tokenFormError());
        return;
    }
    if (signInUnderWay) {
        waiting.append(std::move(step));
        return;
    }
    if (answersFailure && now() < answersQuietUntil) {
        later(*answersFailure);
        return;
    }
    if (const auto held = whatHoldsBack()) {
        if (!pacing().anotherUnderWay(signInKey())) {
            later(*held);
            return;
        }
        waiting.append(std::move(step));
        signInUnderWay = true;
        afterTheOtherSignIn();
        return;
    }
    waiting.append(std::move(step));
    signIn();
}

std::optional<base::Error> ProxmoxRequests::whatHoldsBack() const
{
    const SignInPacing::Key key = signInKey();
    if (pacing().waitLeft(key) <= 0)
        return std::nullopt;
    if (pacing().wrongCount(key) > 0)
        return authFailed();
    if (signInFailure && pacingSeen && pacing().stateOf(key) == pacingSeen)
        return signInFailure;
    return noSignIn(QStringLiteral("a sign-in with this token is under way, or the last one came to nothing"));
}

void ProxmoxRequests::signIn()
{
    signInUnderWay = true;
    if (!answersFresh()) {
        askWhatAnswers([this] { signInAgain(); });
        return;
    }
    answersFound = false;

    DeviceAsker::Ask check;
    check.path = QStringLiteral("/api2/json/version");
    check.limit = versionAnswerLimit;
    check.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    check.timeout = paces.checkTime;
    check.patient = true;

    const SignInPacing::Key key = signInKey();
    currentTry = std::make_shared<SignInOut>(SignInOut{paces.pacing, key, pacingWaits(), {}});
    currentTry->tryState = pacing().startTry(key, currentTry->waits);
    QByteArray credential = authorization();
    asker.send(check, credential, [this](base::Result<DeviceAsker::Reply> reply, bool statusCame) {
        checked(std::move(reply), statusCame);
    });
    base::wipe(credential);
}

void ProxmoxRequests::checked(base::Result<DeviceAsker::Reply> reply, bool statusCame)
{
    const std::shared_ptr<SignInOut> tried = std::exchange(currentTry, nullptr);
    SignInPacing& pacing = tried->pacingOf();
    if (!reply) {
        const base::Error error = reply.error();
        if (!statusCame)
            markFailure(error.code);
        if (error.is("timeout") || error.is("dropped")) {
            pacing.failedToAsk(tried->key, tried->waits, tried->tryState);
            signInFailure = noSignIn(error.messageText());
            pacingSeen = pacing.stateOf(tried->key);
        } else {
            pacing.undoTry(tried->key, tried->tryState);
        }
        holdFailure(error);
        settleWith(error);
        return;
    }
    answeredWithStatus();
    if (reply->status == 401) {
        pacing.wrongPassword(tried->key, tried->waits);
        signInFailure = authFailed();
        pacingSeen = pacing.stateOf(tried->key);
        qWarning("Zorv: a Proxmox rejected the API token of a guest");
        settleWith(signInFailure);
        return;
    }
    const auto data =
        proxmox::readAnswer(answerOf(*reply), QStringLiteral("say its version"), place.tokenId, secret.view());
    const QJsonValue version = data ? data->toObject().value(QLatin1String("version")) : QJsonValue();
    if (version.isString()) {
        pacing.forget(tried->key);
        signInFailure.reset();
        pacingSeen.reset();
        versionText = jsonShortText(version, versionLimit);
        QHash<QByteArray, QString>& versions = tokenVersions();
        if (!versions.contains(tried->key.digest) && versions.size() >= mostVersions)
            versions.clear();
        versions.insert(tried->key.digest, versionText);
        signedIn = true;
        signedInMarks = answersMarks;
        ++signInGeneration;
        settleSignedIn();
        return;
    }
    pacing.failedToAsk(tried->key, tried->waits, tried->tryState);
    const QString why = data ? QStringLiteral("What answers does not say it is Proxmox VE") : data.error().messageText();
    signInFailure = noSignIn(why);
    pacingSeen = pacing.stateOf(tried->key);
    settleWith(signInFailure);
}

void ProxmoxRequests::askWhatAnswers(std::function<void()> then)
{
    DeviceAsker::Ask probe;
    probe.path = QStringLiteral("/api2/json/version");
    probe.limit = probeAnswerLimit;
    probe.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    probe.wantAsSent = {QByteArrayLiteral("www-authenticate")};
    probe.timeout = paces.checkTime;
    const Marks noted = marksNow();
    asker.send(probe, QByteArray(), [this, then, noted](base::Result<DeviceAsker::Reply> reply, bool statusCame) {
        if (!reply) {
            if (!statusCame)
                markFailure(reply.error().code);
            settleWith(reply.error());
            return;
        }
        answeredWithStatus();
        const bool asksSignIn = !reply->asSent.value(QByteArrayLiteral("www-authenticate")).isEmpty();
        if (proxmox::saysItIsProxmox(answerOf(*reply), asksSignIn)) {
            answersFailure.reset();
            answersFailures = 0;
            answersFoundAt = now();
            answersFound = true;
            answersMarks = noted;
            then();
            return;
        }
        if (answersFailures++ == 0)
            qWarning("Zorv: what answers at a Proxmox guest's address does not say it is Proxmox VE: the token is not "
                     "sent to it");
        answersQuietUntil = now() + std::min<qint64>(qint64(paces.failurePace) << std::min(answersFailures - 1, longestShift),
                                                     paces.failureCeiling);
        answersFailure = proxmox::notProxmoxError(reply->status, asksSignIn);
        settleWith(answersFailure);
    });
}

void ProxmoxRequests::afterTheOtherSignIn()
{
    Q_EMIT waitsForAnotherSignIn();
    const SignInPacing::Key key = signInKey();
    pacing().callWhenDue(key, this, pacing().waitLeft(key) + 5, [this] { settledByTheOther(); });
}

void ProxmoxRequests::settledByTheOther()
{
    const SignInPacing::Key key = signInKey();
    if (const auto held = whatHoldsBack()) {
        if (pacing().anotherUnderWay(key))
            afterTheOtherSignIn();
        else
            settleWith(held);
        return;
    }
    if (pacing().stateOf(key)) {
        signIn();
        return;
    }
    if (!answersFresh()) {
        askWhatAnswers([this] { settledByTheOther(); });
        return;
    }
    answersFound = false;
    signedIn = true;
    signedInMarks = answersMarks;
    ++signInGeneration;
    versionText = tokenVersions().value(key.digest);
    settleSignedIn();
}

void ProxmoxRequests::settleWith(const std::optional<base::Error>& outcome)
{
    signInUnderWay = false;
    const QList<Step> steps = std::exchange(waiting, {});
    for (const Step& step : steps)
        step(outcome);
}

void ProxmoxRequests::settleSignedIn()
{
    if (signInHolds())
        settleWith(std::nullopt);
    else
        signInAgain();
}

void ProxmoxRequests::signInAgain()
{
    signInUnderWay = false;
    const QList<Step> steps = std::exchange(waiting, {});
    for (const Step& step : steps)
        signedInFirst(step);
}

} // namespace zorv::core
