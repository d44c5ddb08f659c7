#include "core/drivers/redfish/controller_goodbyes.h"

#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/redfish_boot.h"
#include "core/rules/redfish_paths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace zorv::core {

namespace {

constexpr qint64 answerLimit = 2097152;
const char* const sessionWarning =
    "Zorv: a server controller's session is given back as the program ends: it may never be";

DeviceAsker::Ask jsonAsk(const QByteArray& verb, const QString& path)
{
    DeviceAsker::Ask ask;
    ask.verb = verb;
    ask.path = path;
    ask.limit = answerLimit;
    ask.headers = {{"Accept", "application/json"}, {"OData-Version", "4.0"}};
    return ask;
}

} // namespace

struct ControllerGoodbyes::Running {
    Clearing given;
    DeviceAsker* asker = nullptr;
    QDeadlineTimer expiry;
    bool ours = false;
    QByteArray refusedTag;
    int retries = 0;
    bool done = false;

    // The resource when the answer is the server's ComputerSystem and the server is the one the
    // device knew; nothing otherwise.
    std::optional<QJsonObject> stillTheServer(const base::Result<DeviceAsker::Reply>& answer) const
    {
        if (!answer.ok())
            return std::nullopt;
        base::Result<QJsonObject> resource = redfish::answerObject(given.system, answer->status, answer->body);
        if (!resource.ok())
            return std::nullopt;
        const QString server = redfish::machineOf(given.machine).first;
        const QString zero = QStringLiteral("server:") + QString(32, u'0');
        if (server == zero)
            return redfish::machineOfSystem(resource.value()).isEmpty() ? std::optional(resource.value()) : std::nullopt;
        if (server.startsWith(QLatin1String("server:")))
            return redfish::machineOfSystem(resource.value()) == server ? std::optional(resource.value()) : std::nullopt;
        return resource.value();
    }
};

bool ControllerGoodbyes::Door::leave(const DeviceAsker::Where& where, int connectTime, const QByteArray& webSession, int limit,
                                     QPointer<QObject> keeper)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!owner) {
        qWarning("Zorv: a server controller's web page session was not given back: the program had ended");
        return false;
    }
    if (ending)
        qWarning("%s", sessionWarning);
    QMetaObject::invokeMethod(owner, [owner = owner, where, connectTime, webSession, limit, keeper] {
        if (!webSession.isEmpty())
            owner->leave(where, connectTime, webSession, limit);
        delete keeper.data();
    }, Qt::QueuedConnection);
    return true;
}

ControllerGoodbyes::ControllerGoodbyes(QObject* parent) : QObject(parent), entrance(std::make_shared<Door>())
{
    entrance->owner = this;
    clock.start();
}

ControllerGoodbyes::~ControllerGoodbyes()
{
    std::lock_guard<std::mutex> lock(entrance->mutex);
    entrance->owner = nullptr;
}

ControllerGoodbyes* ControllerGoodbyes::instance()
{
    static QPointer<ControllerGoodbyes> one;
    if (!one)
        one = new ControllerGoodbyes(QCoreApplication::instance());
    return one;
}

bool ControllerGoodbyes::endingOutsideTheWait()
{
    std::lock_guard<std::mutex> lock(entrance->mutex);
    return entrance->ending && !waiting;
}

void ControllerGoodbyes::hold(QObject* object)
{
    ++held;
    connect(object, &QObject::destroyed, this, [this] {
        if (--held == 0)
            Q_EMIT allGone();
    });
}

void ControllerGoodbyes::adopt(QObject* object)
{
    object->setParent(this);
    hold(object);
}

QObject* ControllerGoodbyes::keepUntilGivenBack()
{
    auto* keeper = new QObject(this);
    hold(keeper);
    return keeper;
}

DeviceAsker* ControllerGoodbyes::makeAsker(const DeviceAsker::Where& where, int connectTime, int limit,
                                           const DeviceAsker::Way& way)
{
    auto* asker = new DeviceAsker(where, DeviceAsker::Paces{std::min(limit, connectTime), limit, limit}, way, this);
    hold(asker);
    // A goodbye never outlives its limit.
    QTimer::singleShot(limit, asker, [asker] { asker->deleteLater(); });
    return asker;
}

void ControllerGoodbyes::giveBack(const DeviceAsker::Where& where, int connectTime, const QString& sessionPath,
                                  const QByteArray& token, int limit)
{
    if (endingOutsideTheWait())
        qWarning("%s", sessionWarning);
    limit = std::max(limit, 1);
    DeviceAsker* asker = makeAsker(where, connectTime, limit, DeviceAsker::Way{DeviceAsker::Way::Header, "X-Auth-Token"});
    DeviceAsker::Ask ask;
    ask.verb = "DELETE";
    ask.path = sessionPath;
    ask.limit = answerLimit;
    ask.headers = {{"OData-Version", "4.0"}};
    asker->send(ask, token, [asker](base::Result<DeviceAsker::Reply>) { asker->deleteLater(); });
}

void ControllerGoodbyes::leaveWebSession(const DeviceAsker::Where& where, int connectTime, const QByteArray& webSession,
                                         int limit)
{
    bool ending = false;
    {
        std::lock_guard<std::mutex> lock(entrance->mutex);
        ending = entrance->ending;
    }
    if (ending)
        qWarning("%s", sessionWarning);
    leave(where, connectTime, webSession, limit);
}

void ControllerGoodbyes::leave(const DeviceAsker::Where& where, int connectTime, const QByteArray& webSession, int limit)
{
    limit = std::max(limit, 1);
    DeviceAsker* asker =
        makeAsker(where, connectTime, limit, DeviceAsker::Way{DeviceAsker::Way::CookieAndHeader, "X-CSRFTOKEN"});
    DeviceAsker::Ask ask;
    ask.verb = "DELETE";
    ask.path = QStringLiteral("/api/session");
    ask.limit = answerLimit;
    asker->send(ask, webSession, [asker](base::Result<DeviceAsker::Reply>) { asker->deleteLater(); });
}

void ControllerGoodbyes::clear(Clearing given)
{
    if (endingOutsideTheWait())
        qWarning("Zorv: a server's BIOS setup boot override is cleared as the program ends: it may never be");
    const int limit = std::max(given.limit, 1);
    auto running = std::make_shared<Running>();
    running->asker = new DeviceAsker(given.where, DeviceAsker::Paces{std::min(limit, given.connectTime), limit, limit},
                                     DeviceAsker::Way{DeviceAsker::Way::Header, "X-Auth-Token"}, this);
    hold(running->asker);
    deadline = std::max(deadline, clock.elapsed() + limit + std::max(given.giveBackLimit, 0));
    running->expiry = QDeadlineTimer(limit);
    running->given = std::move(given);
    QTimer::singleShot(limit, running->asker, [this, running] { endClearing(running, false); });
    readBeforeClearing(running);
}

void ControllerGoodbyes::readBeforeClearing(const std::shared_ptr<Running>& running)
{
    DeviceAsker::Ask ask = jsonAsk("GET", running->given.system);
    ask.wantAsSent = {"ETag"};
    running->asker->send(ask, running->given.token, [this, running](base::Result<DeviceAsker::Reply> answer) {
        if (running->done)
            return;
        const std::optional<QJsonObject> system = running->stillTheServer(answer);
        if (!system) {
            endClearing(running, false);
            return;
        }
        const bool every = redfish::isEveryBootSetup(*system);
        if (!every && !redfish::foreignOverride(*system).isEmpty()) {
            // Another tool owns the boot override now: nothing is changed.
            endClearing(running, true);
            return;
        }
        running->ours = running->ours || every || redfish::isOnceIntoSetup(*system);
        const QByteArray tag = redfish::etagOf(answer->asSent.value("etag"), *system);
        if (running->retries >= 1 && (tag.isEmpty() || tag == running->refusedTag || running->retries > 1))
            sendClearing(running, "*", true);
        else
            sendClearing(running, tag, false);
    });
}

void ControllerGoodbyes::sendClearing(const std::shared_ptr<Running>& running, const QByteArray& tag, bool star)
{
    DeviceAsker::Ask ask = jsonAsk("PATCH", running->given.system);
    ask.type = "application/json";
    ask.body = QJsonDocument(QJsonObject{{"Boot", QJsonObject{{"BootSourceOverrideEnabled", "Disabled"}}}})
                   .toJson(QJsonDocument::Compact);
    if (!tag.isEmpty())
        ask.headers.append({"If-Match", tag});
    ask.patient = true;
    running->asker->send(ask, running->given.token, [this, running, tag, star](base::Result<DeviceAsker::Reply> answer) {
        if (running->done)
            return;
        if (!answer.ok()) {
            endClearing(running, false);
            return;
        }
        const int status = answer->status;
        if ((status == 412 || status == 428) && !star) {
            running->refusedTag = tag;
            running->retries += 1;
            readBeforeClearing(running);
            return;
        }
        if (status == 200 || status == 202 || status == 204) {
            readClearingBack(running);
            return;
        }
        endClearing(running, false);
    });
}

void ControllerGoodbyes::readClearingBack(const std::shared_ptr<Running>& running)
{
    running->asker->send(jsonAsk("GET", running->given.system), running->given.token,
                         [this, running](base::Result<DeviceAsker::Reply> answer) {
        if (running->done)
            return;
        if (const std::optional<QJsonObject> system = running->stillTheServer(answer)) {
            const bool foreign = !redfish::isEveryBootSetup(*system) && !redfish::foreignOverride(*system).isEmpty();
            if (redfish::overrideOff(*system).value_or(false) || foreign) {
                endClearing(running, true);
                return;
            }
        }
        const int pause = std::max(running->given.pause, 1);
        if (pause >= running->expiry.remainingTime()) {
            endClearing(running, false);
            return;
        }
        QTimer::singleShot(pause, running->asker, [this, running] { readClearingBack(running); });
    });
}

void ControllerGoodbyes::endClearing(const std::shared_ptr<Running>& running, bool cleared)
{
    if (std::exchange(running->done, true))
        return;
    if (auto whenDone = std::exchange(running->given.whenDone, nullptr))
        whenDone(cleared, running->ours);
    const Clearing& given = running->given;
    if (!given.sessionPath.isEmpty())
        giveBack(given.where, given.connectTime, given.sessionPath, given.token, given.giveBackLimit);
    running->asker->deleteLater();
}

void ControllerGoodbyes::waitAtExit(int milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(entrance->mutex);
        entrance->ending = true;
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (held > 0) {
        QEventLoop loop;
        connect(this, &ControllerGoodbyes::allGone, &loop, &QEventLoop::quit);
        const qint64 wait = std::max<qint64>(milliseconds, deadline - clock.elapsed());
        QTimer::singleShot(int(std::min<qint64>(wait, std::numeric_limits<int>::max())), &loop, &QEventLoop::quit);
        waiting = true;
        loop.exec();
        waiting = false;
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace zorv::core
