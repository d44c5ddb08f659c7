#include "core/drivers/redfish/redfish_boot.h"

#include "core/drivers/redfish/redfish_readers.h"
#include "core/json/json_short_text.h"

#include <QRegularExpression>

namespace zorv::core::redfish {

namespace {

QJsonValue bootMember(const QJsonObject& system, QLatin1String name)
{
    return system.value(QLatin1String("Boot")).toObject().value(name);
}

bool etagShaped(const QByteArray& tag)
{
    static const QRegularExpression shape(QStringLiteral("\\A(?:W/)?\"[\\x21\\x23-\\x7E]{0,128}\"\\z"));
    return shape.match(QString::fromLatin1(tag)).hasMatch();
}

} // namespace

std::pair<QString, QString> overrideOf(const QJsonObject& system)
{
    return {jsonShortText(bootMember(system, QLatin1String("BootSourceOverrideEnabled")), 30).toLower(),
            jsonShortText(bootMember(system, QLatin1String("BootSourceOverrideTarget")), 30).toLower()};
}

QString foreignOverride(const QJsonObject& system)
{
    const auto [enabled, target] = overrideOf(system);
    if (enabled.isEmpty() || enabled == u"disabled" || (enabled == u"once" && target == u"biossetup"))
        return QString();
    QString named = jsonShortText(bootMember(system, QLatin1String("BootSourceOverrideTarget")), 30);
    if (named.isEmpty())
        named = QStringLiteral("another target");
    return named + QStringLiteral(", ") + jsonShortText(bootMember(system, QLatin1String("BootSourceOverrideEnabled")), 30);
}

std::optional<QStringList> allowedEnablings(const QJsonObject& system)
{
    const QJsonValue list = bootMember(system, QLatin1String("BootSourceOverrideEnabled@Redfish.AllowableValues"));
    if (!list.isArray())
        return std::nullopt;
    QStringList words;
    for (const QString& word : stringsOf(list))
        words << word.left(30).toLower();
    return words;
}

std::optional<bool> overrideOff(const QJsonObject& system)
{
    const QString enabled = overrideOf(system).first;
    if (enabled.isEmpty())
        return std::nullopt;
    return enabled == u"disabled";
}

bool isOnceIntoSetup(const QJsonObject& system)
{
    return overrideOf(system) == std::pair<QString, QString>(QStringLiteral("once"), QStringLiteral("biossetup"));
}

bool isEveryBootSetup(const QJsonObject& system)
{
    return overrideOf(system) == std::pair<QString, QString>(QStringLiteral("continuous"), QStringLiteral("biossetup"));
}

QByteArray etagOf(const QByteArray& header, const QJsonObject& resource)
{
    if (etagShaped(header))
        return header;
    const QJsonValue field = resource.value(QLatin1String("@odata.etag"));
    if (field.isString()) {
        const QByteArray tag = field.toString().toLatin1();
        if (etagShaped(tag) && QString::fromLatin1(tag) == field.toString())
            return tag;
    }
    return QByteArray();
}

} // namespace zorv::core::redfish
