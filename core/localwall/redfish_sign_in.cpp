#include "core/localwall/redfish_sign_in.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/localwall/sign_in_answers.h"
#include "core/net/device_asker.h"
#include "core/secrets/sign_in_words.h"
#include "core/wall/driver_paces.h"

namespace zorv::core {

namespace {

constexpr qint64 answerLimit = 1048576;

SignInPacing::Paces basesOf(const RedfishPace& paces)
{
    return {paces.wrongPasswordWait, paces.retryWait, qint64(paces.connect) + paces.wait + paces.signInTime};
}

} // namespace

RedfishSignIn::RedfishSignIn(const QUrl& address, const QString& user, bool knownByCertificate,
    const QByteArray& certificate, const QString& place, QString secret, const RedfishPace& paces)
    : user(user)
    , place(place)
    , password(secret)
    , turn(paces.pacing, SignInPacing::keyOf(u"session", address, user, password.view()), basesOf(paces))
    , signInTime(paces.signInTime)
    , rootTime(paces.rootTime)
    , asker(new DeviceAsker({address, knownByCertificate, certificate}, {paces.connect, paces.transfer, paces.wait},
          DeviceAsker::Way{DeviceAsker::Way::Header, QByteArrayLiteral("X-Auth-Token")}, this))
{
}

RedfishSignIn::~RedfishSignIn() = default;

void RedfishSignIn::identify(std::function<void(base::Result<Identity>)> given)
{
    answer = std::move(given);
    DeviceAsker::Ask ask;
    ask.path = QStringLiteral("/redfish/v1/");
    ask.limit = answerLimit;
    ask.timeout = rootTime;
    asker->send(ask, {}, [this](base::Result<DeviceAsker::Reply> got) {
        if (!got)
            return done(got.error());
        const std::optional<RedfishRoot> read = readRedfishRoot(got->body);
        if (got->status != 200 || !read)
            return done(base::Error("not_a_kvm", "The device's answer is not a Redfish service's"));
        const QString sessions = read->sessions;
        systems = read->systems;
        managers = read->managers;
        if (password.isEmpty())
            return done(base::Error("no_password", "No password saved for this device"));
        turn.take(this, [this] { Q_EMIT waitsForAnotherSignIn(); },
            [this, sessions](std::optional<base::Error> held) {
                if (held)
                    return done(*held);
                signIn(sessions);
            });
    });
}

void RedfishSignIn::signIn(const QString& sessions)
{
    DeviceAsker::Ask login;
    login.verb = QByteArrayLiteral("POST");
    login.path = sessions;
    login.type = QByteArrayLiteral("application/json");
    login.body = base::jsonBody({{"UserName", user}, {"Password", password.view()}});
    login.limit = answerLimit;
    login.timeout = signInTime;
    login.patient = true; // it makes a session on the controller: never given up for not having gone out
    login.wantAsSent = {QByteArrayLiteral("x-auth-token"), QByteArrayLiteral("location")};
    asker->send(login, {}, [this](base::Result<DeviceAsker::Reply> got) {
        password = base::WipedText();
        if (!got) {
            turn.failed(got.error());
            return done(got.error());
        }
        const DeviceAsker::Reply& reply = got.value();
        if (reply.status == 401 || reply.status == 403) {
            turn.wrongPassword();
            return done(loginRejected());
        }
        session.token = reply.asSent.value("x-auth-token");
        if ((reply.status != 200 && reply.status != 201) || session.token.isEmpty()) {
            const base::Error error = noSignIn(QStringLiteral("its sign-in answered HTTP status %1").arg(reply.status));
            turn.failed(error);
            session = Session();
            return done(error);
        }
        turn.signedIn();
        session.path = redfishPathUnderRoot(QString::fromLatin1(reply.asSent.value("location"))).value_or(QString());
        askSystems();
    });
    base::wipe(login.body);
}

void RedfishSignIn::get(const QString& path, std::function<void(base::Result<QByteArray>)> read)
{
    DeviceAsker::Ask ask;
    ask.path = path;
    ask.limit = answerLimit;
    asker->send(ask, session.token, [read = std::move(read), path](base::Result<DeviceAsker::Reply> got) {
        if (!got)
            return read(got.error());
        if (got->status != 200)
            return read(base::Error("not_found", QStringLiteral("The controller did not show %1").arg(path)));
        read(std::move(got->body));
    });
}

void RedfishSignIn::askSystems()
{
    get(systems, [this](base::Result<QByteArray> read) {
        if (!read)
            return signOut(read.error());
        const QStringList paths = readRedfishMembers(read.value());
        if (paths.isEmpty())
            return signOut(base::Error("not_found", "The controller shows no server behind it"));
        identity.amongSeveral = paths.size() > 1;
        askSystem(paths.contains(place) ? place : paths.first());
    });
}

void RedfishSignIn::askSystem(const QString& path)
{
    get(path, [this, path](base::Result<QByteArray> read) {
        const std::optional<RedfishSystem> system = read ? readRedfishSystem(read.value()) : std::nullopt;
        if (!system)
            return signOut(read ? base::Error("not_found", "The controller shows no server behind it") : read.error());
        identity.place = path;
        identity.model = system->model;
        identity.name = system->name;
        identity.number = system->number;
        identity.machine = system->number.value_or(QString());
        askFirmware();
    });
}

void RedfishSignIn::askFirmware()
{
    // The firmware only names the version shown: a controller that keeps it back is still signed in to.
    get(managers, [this](base::Result<QByteArray> read) {
        const QStringList paths = read ? readRedfishMembers(read.value()) : QStringList();
        if (paths.isEmpty())
            return signOut(identity);
        get(paths.first(), [this](base::Result<QByteArray> manager) {
            if (manager)
                identity.version = readRedfishFirmware(manager.value());
            signOut(identity);
        });
    });
}

void RedfishSignIn::signOut(base::Result<Identity> result)
{
    // Controllers hold few sessions at once: the one made here ends before the answer goes.
    if (session.path.isEmpty())
        return done(std::move(result));
    DeviceAsker::Ask ask;
    ask.verb = QByteArrayLiteral("DELETE");
    ask.path = session.path;
    const QByteArray token = session.token;
    session = Session();
    asker->send(ask, token, [this, result = std::move(result)](base::Result<DeviceAsker::Reply>) mutable {
        done(std::move(result));
    });
}

void RedfishSignIn::done(base::Result<Identity> result)
{
    password = base::WipedText();
    std::function<void(base::Result<Identity>)> taken = std::move(answer);
    answer = nullptr;
    if (taken)
        taken(std::move(result));
}

} // namespace zorv::core
