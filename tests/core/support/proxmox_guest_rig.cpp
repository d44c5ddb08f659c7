#include "proxmox_guest_rig.h"

#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

namespace zorv::test {

using core::ProxmoxRequests;

ProxmoxGuestRig::ProxmoxGuestRig(const QUrl& address, const QByteArray& pin, const QString& node, qint64 vmid,
                                 const core::ProxmoxPace& paces)
    : guestNode(node), guestNumber(vmid)
{
    QString secret = QStringLiteral("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a");
    requests = std::make_unique<ProxmoxRequests>(
        ProxmoxRequests::Place{address, QStringLiteral("wall@pve!zorv"), true, pin}, secret, paces);
    core::Status online;
    online.state = QStringLiteral("online");
    status = online;
    running = true;
}

ProxmoxGuestRig::~ProxmoxGuestRig() = default;

void ProxmoxGuestRig::sawGuest(const core::proxmox::GuestState& state)
{
    seen.append(state);
    if (state.running == false)
        running = false;
}

void ProxmoxGuestRig::request(const QByteArray& method, const QString& path, const QByteArray& body,
                              const QString& what, Data answer)
{
    ProxmoxRequests::Ask ask;
    ask.method = method;
    ask.path = path;
    ask.body = body;
    requests->request(ask, [this, what, answer](base::Result<core::DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(reply.error());
        answer(requests->read(*reply, what));
    });
}

void ProxmoxGuestRig::ofTheGuest(const Ask& ask, Data answer)
{
    request(ask.method, QStringLiteral("/nodes/%1/qemu/%2/%3").arg(guestNode).arg(guestNumber).arg(ask.path), ask.body,
            ask.phrase, std::move(answer));
}

void ProxmoxGuestRig::sameGuest(std::function<void(base::Result<quint64>)> answer)
{
    auto under = std::make_shared<quint64>(0);
    ProxmoxRequests::Ask ask;
    ask.path = QStringLiteral("/nodes/%1/qemu/%2/config").arg(guestNode).arg(guestNumber);
    ask.sentUnder = under;
    requests->request(ask, [this, under, answer](base::Result<core::DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(reply.error());
        if (const auto data = requests->read(*reply, QStringLiteral("read its settings")); !data)
            return answer(data.error());
        if (identity)
            return answer(*identity);
        answer(*under);
    });
}

void ProxmoxGuestRig::thisGuest(Settings answer)
{
    ofTheGuest(Ask{"GET", QStringLiteral("config"), {}, false, std::nullopt, QStringLiteral("read its settings")},
               [this, answer](base::Result<QJsonValue> data) {
                   if (!data)
                       return answer(data.error());
                   if (identity)
                       return answer(*identity);
                   mounted = core::proxmox::mountedCd(*data);
                   answer(data->toObject());
               });
}

void ProxmoxGuestRig::changeSettings(const QJsonObject& settings, const QList<QPair<QString, QString>>& pairs,
                                     const QString& words, Changed answer)
{
    QUrlQuery form;
    for (const auto& [key, value] : pairs)
        form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    form.addQueryItem(QStringLiteral("digest"), core::proxmox::configDigest(settings));
    ofTheGuest(Ask{"PUT", QStringLiteral("config"), form.toString(QUrl::FullyEncoded).toLatin1(), true, std::nullopt, words},
               [answer](base::Result<QJsonValue> data) {
                   if (!data)
                       return answer(data.error());
                   answer({});
               });
}

base::Result<void> ProxmoxGuestRig::keepBootOrder(const std::optional<core::BootOrderWas>& was)
{
    if (keeperRefuses)
        return *keeperRefuses;
    kept = was;
    return {};
}

void ProxmoxGuestRig::stopGuest(Pressed answer)
{
    pressed.append(QStringLiteral("stop"));
    ofTheGuest(Ask{"POST", QStringLiteral("status/stop"), {}, true, std::nullopt, QStringLiteral("stop it")},
               [this, answer](base::Result<QJsonValue> data) {
                   if (!data)
                       return answer(data.error());
                   waitFor(data->toString(), QStringLiteral("stopped"), 100, answer);
               });
}

void ProxmoxGuestRig::startGuest(SettingsCheck check, Pressed answer)
{
    pressed.append(QStringLiteral("start"));
    thisGuest([this, check, answer](base::Result<QJsonObject> settings) {
        if (!settings)
            return answer(settings.error());
        if (std::optional<base::Error> refused = check ? check(*settings) : std::nullopt)
            return answer(*refused);
        ofTheGuest(Ask{"GET", QStringLiteral("status/current"), {}, false, std::nullopt, QStringLiteral("look at it")},
                   [this, answer](base::Result<QJsonValue> state) {
                       if (!state)
                           return answer(state.error());
                       if (core::proxmox::readGuestState(*state).running == true)
                           return answer(core::Done{QStringLiteral("already on")});
                       ofTheGuest(Ask{"POST", QStringLiteral("status/start"), {}, true, std::nullopt,
                                      QStringLiteral("start it")},
                                  [this, answer](base::Result<QJsonValue> data) {
                                      if (!data)
                                          return answer(data.error());
                                      waitFor(data->toString(), QStringLiteral("running"), 100, answer);
                                  });
                   });
    });
}

void ProxmoxGuestRig::waitFor(const QString& upid, const QString& state, int triesLeft, Pressed answer)
{
    const QString path = QStringLiteral("/nodes/%1/tasks/%2/status")
                             .arg(guestNode, QString::fromLatin1(QUrl::toPercentEncoding(upid)));
    request("GET", path, {}, QStringLiteral("follow its task"), [this, upid, state, triesLeft, answer](base::Result<QJsonValue> data) {
        if (!data)
            return answer(data.error());
        if (data->toObject().value(QLatin1String("status")).toString() == u"stopped") {
            running = state == u"running";
            return answer(core::Done{});
        }
        if (triesLeft <= 0)
            return answer(base::Error("timeout", "The guest did not get there in time"));
        QTimer::singleShot(100, requests.get(), [this, upid, state, triesLeft, answer] {
            waitFor(upid, state, triesLeft - 1, answer);
        });
    });
}

} // namespace zorv::test
