#include "core/rules/redfish_paths.h"

#include "core/json/json_short_text.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace zorv::core::redfish {
namespace {

const QString serverWord = QStringLiteral("server:");
const QStringList placeholderUuids{QStringLiteral("03000200-0400-0500-0006-000700080009"),
                                   QStringLiteral("00020003-0004-0005-0006-000700080009")};

// The number of a UUID that has it: the first 32 hex digits of the SHA-256 of its lower-case text.
QString numberOfUuid(const QString& uuid)
{
    const QByteArray digest = QCryptographicHash::hash(uuid.toLower().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

} // namespace

QString pathOf(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    const QString link = value.toString();
    if (link.size() > 300 || link.contains(QLatin1String("%25")))
        return {};
    static const QRegularExpression shape(QStringLiteral(
        "\\A/redfish/v1(/(?:[A-Za-z0-9._~!$&'()*+,;=:@-]|%[0-9A-Fa-f]{2})+)*/?\\z"));
    if (!shape.match(link).hasMatch())
        return {};

    // The shape leaves only ASCII, so the Latin-1 bytes are the link's bytes.
    const QByteArray decoded = QByteArray::fromPercentEncoding(link.toLatin1());
    for (const char c : decoded) {
        if (c < 0x20 || c > 0x7E || c == '\\')
            return {};
    }
    if (decoded.count('/') != link.count(QLatin1Char('/')))
        return {};
    for (const QByteArray& part : decoded.split('/')) {
        if (part == "." || part == "..")
            return {};
    }
    return link;
}

std::pair<QString, QString> machineOf(const QString& machine)
{
    static const QStringList placeholders{
        serverWord + numberOfUuid(placeholderUuids.at(0)),
        serverWord + numberOfUuid(placeholderUuids.at(1)),
    };
    std::pair<QString, QString> parts{machine, QString()};
    if (machine.startsWith(serverWord) && machine.size() == 71)
        parts = {machine.left(39), machine.mid(39)};
    if (placeholders.contains(parts.first))
        parts.first = serverWord + QString(32, u'0');
    return parts;
}

QString machineOfOlderForm(const QString& machine)
{
    static const QRegularExpression shape(QStringLiteral("\\Aredfish:[0-9a-f]{32}\\z"));
    if (!shape.match(machine).hasMatch())
        return {};
    const QString digits = machine.mid(8);
    const QString uuid = digits.left(8) + u'-' + digits.mid(8, 4) + u'-' + digits.mid(12, 4) + u'-' + digits.mid(16, 4)
        + u'-' + digits.mid(20);
    return machineOfSystem(QJsonObject{{QStringLiteral("UUID"), uuid}});
}

QString numberOf(const QJsonValue& value)
{
    static const QRegularExpression shape(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-(?:[0-9A-Fa-f]{4}-){3}[0-9A-Fa-f]{12}\\z"));
    if (!value.isString() || !shape.match(value.toString()).hasMatch())
        return {};
    const QString uuid = value.toString().toLower();
    QSet<QChar> digits;
    for (const QChar c : uuid) {
        if (c != u'-')
            digits.insert(c);
    }
    return digits.size() < 4 ? QString() : numberOfUuid(uuid);
}

QString uuidNumberOf(const QJsonValue& value)
{
    return value.isObject() ? numberOf(value.toObject().value(QLatin1String("UUID"))) : QString();
}

QList<QString> managerNumbersOf(const QJsonObject& manager)
{
    QList<QString> numbers;
    for (const QLatin1String name : {QLatin1String("ServiceEntryPointUUID"), QLatin1String("UUID")}) {
        const QString number = numberOf(manager.value(name));
        if (!number.isEmpty() && !numbers.contains(number))
            numbers.append(number);
    }
    return numbers;
}

QString machineOfSystem(const QJsonObject& system)
{
    const QJsonValue uuid = system.value(QLatin1String("UUID"));
    if (uuid.isString() && placeholderUuids.contains(uuid.toString().toLower()))
        return {};
    const QString number = numberOf(uuid);
    return number.isEmpty() ? QString() : serverWord + number;
}

QString firstFilledIn(std::initializer_list<QJsonValue> values)
{
    static const QRegularExpression unfilled(
        QStringLiteral("\\A\\s*(to be filled by o\\.?e\\.?m\\.?|default string|system product name|not specified|n/?a|unknown)?\\s*\\z"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QJsonValue& value : values) {
        const QString text = jsonShortText(value, 60);
        if (!text.isEmpty() && !unfilled.match(text).hasMatch())
            return text;
    }
    return {};
}

std::optional<double> numberWithin(const QJsonValue& value, double lowest, double highest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double x = value.toDouble();
    if (x < lowest || x > highest)
        return std::nullopt;
    return x;
}

} // namespace zorv::core::redfish
