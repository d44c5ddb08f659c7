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

} // namespace zorv::core::proxmox
