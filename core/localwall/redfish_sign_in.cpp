#include "core/localwall/redfish_sign_in.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/json/json_value.h"
#include "core/net/device_asker.h"
#include "core/rules/names.h"
#include "core/secrets/sign_in_words.h"
#include "core/wall/driver_paces.h"

namespace zorv::core {

namespace {

constexpr qint64 answerLimit = 1048576;
const QString root = QStringLiteral("/redfish/v1/");

SignInPacing::Paces basesOf(const RedfishPace& paces)
{
    return {paces.wrongPasswordWait, paces.retryWait, qint64(paces.connect) + paces.wait + paces.signInTime};
}

// A path the controller names, taken only when it stays under the service root.
std::optional<QString> pathUnderRoot(const QString& text)
{
    const QUrl url(text);
    const QString path = url.path(QUrl::FullyEncoded);
    if (!url.isValid() || !path.startsWith(root) || path.size() > 512 || path.contains(u"/.") || path.contains(u"//"))
        return std::nullopt;
    return path;
}

// The "@odata.id" of a link member ("Systems": {"@odata.id": ...}) under the service root.
std::optional<QString> linkOf(const json::Value* link)
{
    if (!link || link->kind != json::Kind::Object)
        return std::nullopt;
    const json::Value* id = link->find(u"@odata.id");
    if (!id || id->kind != json::Kind::String)
        return std::nullopt;
    return pathUnderRoot(id->text);
}

QString textOf(const json::Value& object, QStringView key)
{
    const json::Value* found = object.find(key);
    if (!found || found->kind != json::Kind::String || found->text.size() > 256)
        return {};
    return found->text.trimmed();
}

// The member paths of a collection, in its order.
QStringList membersOf(const json::Value& collection)
{
    QStringList paths;
    const json::Value* members = collection.find(u"Members");
    if (!members || members->kind != json::Kind::Array)
        return paths;
    for (const json::Value& member : members->items) {
        if (const std::optional<QString> path = linkOf(&member))
            paths.append(*path);
    }
    return paths;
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
    ask.path = root;
    ask.limit = answerLimit;
    ask.timeout = rootTime;
    asker->send(ask, {}, [this](base::Result<DeviceAsker::Reply> got) {
        if (!got)
            return done(got.error());
        const base::Result<json::Value> read = json::read(got->body);
        if (got->status != 200 || !read || read->kind != json::Kind::Object || !read->find(u"RedfishVersion"))
            return done(base::Error("not_a_kvm", "The device's answer is not a Redfish service's"));
        const json::Value* links = read->find(u"Links");
        const QString sessions = linkOf(links ? links->find(u"Sessions") : nullptr)
                                     .value_or(root + QStringLiteral("SessionService/Sessions"));
        systems = linkOf(read->find(u"Systems")).value_or(root + QStringLiteral("Systems"));
        managers = linkOf(read->find(u"Managers")).value_or(root + QStringLiteral("Managers"));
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
        session.path = pathUnderRoot(QString::fromLatin1(reply.asSent.value("location"))).value_or(QString());
        askSystems();
    });
    base::wipe(login.body);
}

void RedfishSignIn::get(const QString& path, std::function<void(base::Result<json::Value>)> read)
{
    DeviceAsker::Ask ask;
    ask.path = path;
    ask.limit = answerLimit;
    asker->send(ask, session.token, [read = std::move(read)](base::Result<DeviceAsker::Reply> got) {
        if (!got)
            return read(got.error());
        base::Result<json::Value> value = json::read(got->body);
        if (got->status != 200 || !value || value->kind != json::Kind::Object)
            return read(base::Error("not_found", QStringLiteral("The controller did not show %1").arg(got->status)));
        read(std::move(value));
    });
}

void RedfishSignIn::askSystems()
{
    get(systems, [this](base::Result<json::Value> read) {
        if (!read)
            return signOut(read.error());
        const QStringList paths = membersOf(read.value());
        if (paths.isEmpty())
            return signOut(base::Error("not_found", "The controller shows no server behind it"));
        identity.amongSeveral = paths.size() > 1;
        askSystem(paths.contains(place) ? place : paths.first());
    });
}

void RedfishSignIn::askSystem(const QString& path)
{
    get(path, [this, path](base::Result<json::Value> read) {
        if (!read)
            return signOut(read.error());
        identity.place = path;
        identity.model = textOf(read.value(), u"Model");
        identity.name = textOf(read.value(), u"HostName");
        // The server's UUID is its number, written as the wall keeps numbers.
        const QString number = QStringLiteral("redfish:") + textOf(read.value(), u"UUID").toLower().remove(u'-');
        if (isDeviceNumber(number)) {
            identity.machine = number;
            identity.number = number;
        }
        askFirmware();
    });
}

void RedfishSignIn::askFirmware()
{
    // The firmware only names the version shown: a controller that keeps it back is still signed in to.
    get(managers, [this](base::Result<json::Value> read) {
        const QStringList paths = read ? membersOf(read.value()) : QStringList();
        if (paths.isEmpty())
            return signOut(identity);
        get(paths.first(), [this](base::Result<json::Value> manager) {
            if (manager)
                identity.version = textOf(manager.value(), u"FirmwareVersion");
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
