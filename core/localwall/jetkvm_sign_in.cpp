#include "core/localwall/jetkvm_sign_in.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/localwall/sign_in_answers.h"
#include "core/net/device_asker.h"
#include "core/secrets/sign_in_words.h"
#include "core/wall/driver_paces.h"

#include <QNetworkCookie>

namespace zorv::core {

namespace {

constexpr qint64 answerLimit = 65536;

SignInPacing::Paces basesOf(const JetKvmPace& paces)
{
    return {paces.wrongPasswordWait, paces.retryWait, qint64(paces.connect) + paces.wait + paces.transfer};
}

// The same device over HTTPS at the same host, for a plain address.
std::optional<QUrl> httpsTwinOf(const QUrl& address, const JetKvmPace& paces)
{
    if (address.scheme() != QLatin1String("http") || !paces.otherWay)
        return std::nullopt;
    std::optional<QUrl> other = paces.otherWay(address);
    if (!other || other->scheme() != QLatin1String("https") || other->host() != address.host())
        return std::nullopt;
    return other;
}


} // namespace

JetKvmSignIn::JetKvmSignIn(const QUrl& address, bool knownByCertificate, const QByteArray& certificate,
    QString secret, const JetKvmPace& paces, TwinCheck check)
    : address(address)
    , password(secret)
    , turn(paces.pacing, SignInPacing::keyOf(u"login", address, u"", password.view()), basesOf(paces))
    , signInTime(paces.wait)
    , asker(new DeviceAsker({address, knownByCertificate, certificate}, {paces.connect, paces.transfer, paces.wait},
          QByteArrayLiteral("authToken"), this))
{
    if (check) {
        httpsTwin = httpsTwinOf(address, paces);
        twinCheck = std::move(check);
    }
    if (httpsTwin)
        probe = new KvmProbe(paces.connect, paces.transfer, paces.connect + paces.wait + paces.transfer, 0, this);
}

JetKvmSignIn::~JetKvmSignIn() = default;

void JetKvmSignIn::identify(std::function<void(base::Result<Identity>)> given)
{
    answer = std::move(given);
    if (!httpsTwin)
        return signInNow();
    // A plain address whose HTTPS twin answers may be a device the wall has already.
    probe->askWithFlag(*httpsTwin, [this](KvmProbe::Found found) {
        if (std::optional<base::Error> refused = twinCheck(address, found))
            return done(*refused);
        signInNow();
    });
}

void JetKvmSignIn::signInNow()
{
    // Without a password the device may be in its "noPassword" mode; "/device" says.
    if (password.isEmpty())
        return askDevice({});
    turn.take(this, [this] { Q_EMIT waitsForAnotherSignIn(); }, [this](std::optional<base::Error> held) {
        if (held)
            return done(*held);
        signIn();
    });
}

void JetKvmSignIn::signIn()
{
    DeviceAsker::Ask login;
    login.verb = QByteArrayLiteral("POST");
    login.path = QStringLiteral("/auth/login-local");
    login.type = QByteArrayLiteral("application/json");
    login.body = base::jsonBody({{"password", password.view()}});
    login.limit = answerLimit;
    login.timeout = signInTime;
    login.patient = true; // it changes the device's session: never given up for not having gone out
    asker->send(login, {}, [this](base::Result<DeviceAsker::Reply> got) {
        if (!got) {
            turn.failed(got.error());
            return done(got.error());
        }
        const DeviceAsker::Reply& reply = got.value();
        if (reply.status == 401 || reply.status == 403) {
            turn.wrongPassword();
            return done(loginRejected());
        }
        if (reply.status == 400) {
            // A device without a password refuses every sign-in; its "/device" then answers
            // without one, and says which it is.
            turn.failed(base::Error("invalid", "refused"));
            return askDevice({});
        }
        QByteArray session;
        for (const QNetworkCookie& cookie : reply.cookies) {
            if (cookie.name() == "authToken")
                session = cookie.value();
        }
        if (reply.status != 200 || session.isEmpty()) {
            const base::Error error = noSignIn(QStringLiteral("its sign-in answered HTTP status %1").arg(reply.status));
            turn.failed(error);
            return done(error);
        }
        turn.signedIn();
        askDevice(session);
    });
    base::wipe(login.body);
}

void JetKvmSignIn::askDevice(const QByteArray& session)
{
    DeviceAsker::Ask ask;
    ask.path = QStringLiteral("/device");
    ask.limit = answerLimit;
    asker->send(ask, session, [this, signedIn = !session.isEmpty()](base::Result<DeviceAsker::Reply> got) {
        if (!got)
            return done(got.error());
        const DeviceAsker::Reply& reply = got.value();
        if (reply.status == 401 || reply.status == 403) {
            if (signedIn)
                return done(noSignIn(QStringLiteral("its session was refused at once")));
            return done(base::Error("no_password", "No password saved for this device"));
        }
        const std::optional<JetKvmAnswer> read = readJetKvmDevice(reply.body);
        if (reply.status != 200 || !read)
            return done(base::Error("not_a_kvm", "The device's answer is not a JetKVM's"));
        Identity identity;
        identity.model = QStringLiteral("JetKVM");
        identity.number = read->number;
        done(std::move(identity));
    });
}

void JetKvmSignIn::done(base::Result<Identity> result)
{
    password = base::WipedText();
    std::function<void(base::Result<Identity>)> taken = std::move(answer);
    answer = nullptr;
    if (taken)
        taken(std::move(result));
}

} // namespace zorv::core
