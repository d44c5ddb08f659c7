#include "core/drivers/proxmox/proxmox_console_ticket.h"

#include "base/wipe.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace zorv::core::proxmox {

namespace {

std::optional<int> portOf(const QJsonValue& value)
{
    qint64 port = 0;
    if (value.isString()) {
        const QString text = value.toString();
        if (text.size() > 5)
            return std::nullopt;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            port = port * 10 + (c.unicode() - u'0');
        }
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        if (number != std::floor(number) || number < 0 || number > 65535)
            return std::nullopt;
        port = qint64(number);
    } else {
        return std::nullopt;
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return int(port);
}

QString stringOf(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

base::Result<ConsoleTicket> readConsoleTicket(const QJsonValue& data)
{
    const QJsonObject object = data.toObject();
    const std::optional<int> port = portOf(object.value(QLatin1String("port")));
    if (!port)
        return base::Error("bad_response", "Proxmox handed out a console without a port");
    static const QRegularExpression ticketForm(QStringLiteral("\\A[!-~]{16,1024}\\z"));
    static const QRegularExpression passwordForm(QStringLiteral("\\A[!-~]{1,64}\\z"));
    const QString ticket = stringOf(object.value(QLatin1String("ticket")));
    QString password = stringOf(object.value(QLatin1String("password")));
    // A host hands out "password" only when it makes one for the console; otherwise the ticket
    // is the console's password (VNC authentication reads its first 8 bytes).
    const bool ticketIsPassword = password.isEmpty();
    if (!ticketForm.match(ticket).hasMatch() || (!ticketIsPassword && !passwordForm.match(password).hasMatch())) {
        base::wipe(password);
        return base::Error("bad_response", "Proxmox handed out a console without a ticket and its password");
    }
    ConsoleTicket read;
    read.port = *port;
    if (ticketIsPassword) {
        QString own(ticket.constData(), ticket.size());
        read.password = base::WipedText(own);
    } else {
        read.password = base::WipedText(password);
    }
    read.ticket = ticket;
    return read;
}

QByteArray consolePath(const QString& node, qint64 vmid, const ConsoleTicket& ticket)
{
    return QStringLiteral("/api2/json/nodes/%1/qemu/%2/vncwebsocket?port=%3&vncticket=")
               .arg(node)
               .arg(vmid)
               .arg(ticket.port)
               .toLatin1()
           + ticket.ticket.toUtf8().toPercentEncoding();
}

} // namespace zorv::core::proxmox
