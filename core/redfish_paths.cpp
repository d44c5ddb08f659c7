#include "core/redfish_paths.h"

#include <QByteArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>

namespace zorv::core::redfish {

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

} // namespace zorv::core::redfish
