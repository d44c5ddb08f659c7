// Reading the guest's settings and changing them under the digest they were read with.
#include "core/drivers/proxmox/proxmox_answer.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_device_parts.h"
#include "core/net/answer_soon.h"

#include <QRegularExpression>
#include <QUrl>

namespace zorv::core {

namespace {

// Each pair key=value, percent-encoded from UTF-8 (a space as %20), the digest last.
QByteArray formOf(const ProxmoxDevice::Pairs& pairs, const QString& digest)
{
    QByteArray body;
    const auto add = [&body](const QString& key, const QString& value) {
        if (!body.isEmpty())
            body.append('&');
        body.append(QUrl::toPercentEncoding(key)).append('=').append(QUrl::toPercentEncoding(value));
    };
    for (const auto& [key, value] : pairs)
        add(key, value);
    add(QStringLiteral("digest"), digest);
    return body;
}

bool alreadySo(const QJsonObject& settings, const ProxmoxDevice::Pairs& pairs)
{
    for (const auto& [key, value] : pairs) {
        const QJsonValue now = settings.value(key);
        if (key == QLatin1String("boot")) {
            if (!now.isString() || now.toString() != value)
                return false;
            continue;
        }
        const std::optional<proxmox::DriveSpec> has = proxmox::readDrive(now);
        const std::optional<proxmox::DriveSpec> wanted = proxmox::readDrive(QJsonValue(value));
        if (!has || !wanted || has->file != wanted->file
            || has->options.value(QStringLiteral("media")) != wanted->options.value(QStringLiteral("media")))
            return false;
    }
    return true;
}

} // namespace

void ProxmoxDevice::thisGuest(SettingsAnswer answer)
{
    Ask ask;
    ask.path = QStringLiteral("config");
    ofTheGuest(ask, QStringLiteral("read this guest's settings"), [this, answer](base::Result<QJsonValue> data) {
        if (!data)
            return answer(data.error());
        if (!data->isObject())
            return answer(base::Error("bad_response", "Proxmox did not say the guest's settings"));
        if (const auto refused = sawTheNumber(proxmox::machineId(*data)))
            return answer(*refused);
        mountedNow = proxmox::mountedCd(*data);
        answer(data->toObject());
    });
}

void ProxmoxDevice::changeSettings(const QJsonObject& read, const Pairs& pairs, const QString& what, Settled answer)
{
    const QString digest = proxmox::configDigest(QJsonValue(read));
    if (digest.isEmpty()) {
        answerSoon(this, [answer = std::move(answer)] {
            answer(base::Error("bad_response", "Proxmox did not say which version of the guest's settings it read"));
        });
        return;
    }
    Ask ask;
    ask.method = "PUT";
    ask.path = pathOfTheGuest(guest.node, QStringLiteral("config"));
    ask.body = formOf(pairs, digest);
    ask.changes = true;
    request(ask, [this, pairs, what, answer](base::Result<DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(reply.error());
        static const QRegularExpression refusedForDigest(
            QStringLiteral("checksum mismatch|file change by other user|detected modified configuration"),
            QRegularExpression::CaseInsensitiveOption);
        if (reply->status == 500 && refusedForDigest.match(requests.failureOf(*reply)).hasMatch()) {
            thisGuest([pairs, answer](base::Result<QJsonObject> now) {
                if (!now && now.error().is("another_machine"))
                    return answer(now.error());
                if (!now) {
                    return answer(proxmox::failure(
                        "timeout", QStringLiteral("Proxmox refused the change for the version of the guest's settings it "
                                                  "was made on, and they could not be read again since (")
                                       + now.error().messageText()
                                       + QStringLiteral("): it may have been done. Look at the guest before trying "
                                                        "again.")));
                }
                if (alreadySo(*now, pairs))
                    return answer({});
                answer(base::Error("changed", "The guest's settings were changed on Proxmox meanwhile, and nothing was "
                                              "changed here. Look at it again."));
            });
            return;
        }
        const base::Result<QJsonValue> data = this->read(*reply, what);
        if (data)
            return answer({});
        if (proxmox::troubleOf(proxmox::Answer{reply->status, reply->body, reply->reason}) == proxmox::Trouble::mayBeDone) {
            return answer(proxmox::failure("timeout", QStringLiteral("Proxmox's answer did not come back (")
                                                          + data.error().messageText()
                                                          + QStringLiteral("): it may have been done. Look at the guest "
                                                                           "before trying again.")));
        }
        answer(data.error());
    });
}

} // namespace zorv::core
