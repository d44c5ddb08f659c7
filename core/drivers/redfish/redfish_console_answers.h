#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>

#include <optional>

// The answers a controller gives on the way to its console and around a boot override, read
// before anything of them is believed. Pure functions of one answer; safe on any thread.
namespace zorv::core::redfish {

// The service root ("/redfish/v1/") of a 200 answer that is an object with "RedfishVersion".
std::optional<QJsonObject> serviceRootOf(int status, const QByteArray& body);

// The answer to a change names a task: its "@odata.type" begins with "#Task." or it has
// "TaskState".
bool saysItIsATask(const QByteArray& body);

// The session bytes of the web page's answer to a sign-in (the cookie text, one LF, the CSRF
// token of a 200 answer), or none when the cookies or the token do not fit their rules.
std::optional<QByteArray> webSessionOf(int status, const QByteArray& body, const QList<QNetworkCookie>& cookies);

// What the web page's answer to "/api/kvm/token" hands the console.
struct ConsolePass {
    QByteArray pass;           // fits the pass rule
    QByteArray clientIp;       // display text of at most 64 characters, maybe empty
    QByteArray serverIp;       // the same
    QByteArray consoleSession; // the same
};
// The pass, or the "no_picture" refusal that tells why the console is left alone: no pass, or
// a controller that does not say it keeps the server's own monitor on.
base::Result<ConsolePass> consolePassOf(int status, const QByteArray& body);

} // namespace zorv::core::redfish
