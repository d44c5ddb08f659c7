#include "core/rules/redfish_paths.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace zorv::core::redfish {
namespace {

const QString serverWord = QStringLiteral("server:");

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
        serverWord + numberOfUuid(QStringLiteral("03000200-0400-0500-0006-000700080009")),
        serverWord + numberOfUuid(QStringLiteral("00020003-0004-0005-0006-000700080009")),
    };
    std::pair<QString, QString> parts{machine, QString()};
    if (machine.startsWith(serverWord) && machine.size() == 71)
        parts = {machine.left(39), machine.mid(39)};
    if (placeholders.contains(parts.first))
        parts.first = serverWord + QString(32, u'0');
    return parts;
}

} // namespace zorv::core::redfish
