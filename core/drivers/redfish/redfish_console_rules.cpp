#include "core/drivers/redfish/redfish_console_rules.h"

#include "core/json/json_short_text.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace zorv::core::redfish {

QString kvmPathOf(const QJsonObject& manager)
{
    const QJsonObject console = manager.value(QLatin1String("GraphicalConsole")).toObject();
    const QJsonValue types = console.value(QLatin1String("ConnectTypesSupported"));
    const bool kvm = types.isArray() && types.toArray().contains(QJsonValue(QStringLiteral("KVMIP")));
    const QJsonValue enabled = console.value(QLatin1String("ServiceEnabled"));
    if (kvm && isOpenBmc(manager) && enabled.isBool() && enabled.toBool())
        return QStringLiteral("/kvm/0");
    return {};
}

bool isOpenBmc(const QJsonObject& manager)
{
    const QJsonValue model = manager.value(QLatin1String("Model"));
    if (model.isString() && model.toString() == u"OpenBmc")
        return true;
    return manager.value(QLatin1String("Oem")).toObject().value(QLatin1String("OpenBmc")).isObject();
}

bool isAmi(const QJsonObject& root)
{
    return jsonShortText(root.value(QLatin1String("Vendor")), 40).toUpper() == u"AMI";
}

Switch switchSetting(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return Switch::NotSaid;
    case QJsonValue::Bool:
        return value.toBool() ? Switch::On : Switch::Off;
    case QJsonValue::Double:
        return value.toDouble() != 0 ? Switch::On : Switch::Off;
    case QJsonValue::String: {
        QString text = value.toString();
        const auto blank = [](QChar c) { return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F); };
        qsizetype from = 0;
        qsizetype to = text.size();
        while (from < to && blank(text.at(from)))
            ++from;
        while (to > from && blank(text.at(to - 1)))
            --to;
        text = text.mid(from, to - from).toLower();
        if (text.isEmpty())
            return Switch::NotSaid;
        static const QStringList offWords{QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("off"),
                                          QStringLiteral("no"), QStringLiteral("disabled")};
        return offWords.contains(text) ? Switch::Off : Switch::On;
    }
    default:
        return Switch::On;
    }
}

bool fitsCookieRule(const QString& text)
{
    static const QRegularExpression rule(QStringLiteral("\\A[!#-+\\--:<-\\[\\]-~]{1,512}\\z"));
    return rule.match(text).hasMatch();
}

bool fitsPassRule(const QString& text)
{
    static const QRegularExpression rule(QStringLiteral("\\A[!-~]{1,128}\\z"));
    return rule.match(text).hasMatch();
}

std::optional<QByteArray> cookieTextOf(const QList<QNetworkCookie>& cookies)
{
    if (cookies.isEmpty())
        return std::nullopt;
    QByteArray text;
    for (const QNetworkCookie& cookie : cookies) {
        if (!fitsCookieRule(QString::fromLatin1(cookie.name())) || !fitsCookieRule(QString::fromLatin1(cookie.value())))
            return std::nullopt;
        if (!text.isEmpty())
            text += "; ";
        text += cookie.name() + '=' + cookie.value();
    }
    return text;
}

} // namespace zorv::core::redfish
