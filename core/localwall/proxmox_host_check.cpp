#include "core/localwall/proxmox_host_check.h"

#include "core/drivers/proxmox/proxmox_answer.h"
#include "core/net/device_asker.h"
#include "core/rules/kvm_address.h"

namespace zorv::core {

namespace {

constexpr qint64 answerLimit = 65536;

const QString proxmoxFirst = QStringLiteral("A Proxmox VE host answers at this address, not a KVM. To have its virtual "
                                            "machines on the wall, add them as virtual machines on Proxmox VE, with "
                                            "an API token, at ");

// The address with its port written out: a Proxmox VE host's address read without one is at
// the API's own port, 8006.
QUrl withPort(QUrl address)
{
    address.setPort(address.port(443));
    return address;
}

} // namespace

ProxmoxHostCheck::ProxmoxHostCheck(const QUrl& address, const QByteArray& certificate, int limitMs, QObject* parent)
    : QObject(parent),
      asker(std::make_unique<DeviceAsker>(DeviceAsker::Where{address, true, certificate},
          DeviceAsker::Paces{limitMs, limitMs, 0}, QByteArray())),
      limit(limitMs)
{
}

ProxmoxHostCheck::~ProxmoxHostCheck() = default;

void ProxmoxHostCheck::ask(std::function<void(bool)> answer)
{
    DeviceAsker::Ask version;
    version.path = QStringLiteral("/api2/json/version");
    version.limit = answerLimit;
    version.timeout = limit;
    version.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    version.wantAsSent = {QByteArrayLiteral("www-authenticate")};
    asker->send(version, QByteArray(), [answer = std::move(answer)](base::Result<DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(false);
        const bool asksSignIn = !reply->asSent.value(QByteArrayLiteral("www-authenticate")).isEmpty();
        answer(proxmox::saysItIsProxmox(proxmox::Answer{reply->status, reply->body, reply->reason}, asksSignIn));
    });
}

base::Error proxmoxHostError(const QUrl& address)
{
    return base::Error(QStringLiteral("proxmox_host"), proxmoxFirst + withPort(address).toString(QUrl::FullyEncoded));
}

std::optional<QUrl> proxmoxAddressFromRefusal(const base::Error& error)
{
    if (error.code != "proxmox_host" || !error.messageText().startsWith(proxmoxFirst))
        return std::nullopt;
    const QString text = error.messageText().mid(proxmoxFirst.size());
    const base::Result<QUrl> address = parseAddress(text);
    if (!address.ok() || address->scheme() != u"https" || withPort(address.value()).toString(QUrl::FullyEncoded) != text)
        return std::nullopt;
    return withPort(address.value());
}

} // namespace zorv::core
