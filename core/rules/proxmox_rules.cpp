#include "core/rules/proxmox_rules.h"

#include "core/rules/kvm_address.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

namespace zorv::core::proxmox {

std::optional<QStringList> bootOrder(const QJsonValue& settings)
{
    const QJsonValue boot = settings.toObject().value(QLatin1String("boot"));
    if (!boot.isString())
        return std::nullopt;
    const QString setting = boot.toString();
    const QLatin1String lead("order=");
    if (setting.size() > 1024 || !setting.startsWith(lead))
        return std::nullopt;

    static const QRegularExpression device(QStringLiteral("\\A[a-z]{2,8}[0-9]{1,3}\\z"));
    const QStringList devices = setting.mid(lead.size()).split(QLatin1Char(';'));
    QSet<QString> seen;
    for (const QString& one : devices) {
        if (seen.contains(one) || !device.match(one).hasMatch())
            return std::nullopt;
        seen.insert(one);
    }
    return devices;
}

bool isNodeName(QStringView text)
{
    if (text.isEmpty() || text.size() > 63)
        return false;
    for (const QChar c : text) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        if (!allowed)
            return false;
    }
    return text.front() != QLatin1Char('-') && text.back() != QLatin1Char('-');
}

std::optional<GuestPlace> guestPlaceOf(const QString& url)
{
    if (!url.startsWith(u"https://"))
        return std::nullopt;
    const qsizetype slash = url.indexOf(u'/', 8);
    if (slash < 0)
        return std::nullopt;
    const auto server = parseAddress(url.left(slash));
    if (!server)
        return std::nullopt;
    const QStringList parts = url.mid(slash + 1).split(u'/');
    if (parts.size() != 4 || parts[0] != u"nodes" || !isNodeName(parts[1]) || parts[2] != u"qemu")
        return std::nullopt;
    const QString& number = parts[3];
    if (number.isEmpty() || number.size() > 18 || (number.size() > 1 && number[0] == u'0'))
        return std::nullopt;
    for (const QChar c : number) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return GuestPlace{server.value(), parts[1], number.toLongLong()};
}

QString guestPlacePath(const QUrl& server, const QString& node, std::int64_t guest)
{
    return server.toString(QUrl::FullyEncoded) + u"/nodes/" + node + u"/qemu/" + QString::number(guest);
}

} // namespace zorv::core::proxmox
