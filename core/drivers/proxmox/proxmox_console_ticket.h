#pragma once

#include "base/result.h"
#include "base/wiped_text.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// The console ticket a Proxmox node hands out for a guest's VNC console, and the address of the
// WebSocket it opens. Free functions without state.
namespace zorv::core::proxmox {

struct ConsoleTicket {
    int port = 0;           // 1 to 65535
    QString ticket;         // 16 to 1024 printable ASCII characters without blanks
    base::WipedText password; // the VNC password of the console: "password" (1 to 64 such characters), else the ticket
};

// Reads the "data" of a "vncproxy" answer; "bad_response" when the port or the ticket is missing
// or out of form, or a "password" is out of form (a password read is wiped then). Without a
// "password" the ticket is the console's password.
base::Result<ConsoleTicket> readConsoleTicket(const QJsonValue& data);

// The WebSocket's request path: "/api2/json/nodes/<node>/qemu/<vmid>/vncwebsocket?port=<port>&vncticket="
// and the ticket percent-encoded (every byte but A-Z, a-z, 0-9 and "-._~").
QByteArray consolePath(const QString& node, qint64 vmid, const ConsoleTicket& ticket);

} // namespace zorv::core::proxmox
