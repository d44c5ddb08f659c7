#pragma once

#include "test_peer.h"

#include <QStringList>

namespace zorv::test {

// The fake Redfish controller (tests/peers/bmc/redfish_peer.py) over HTTPS with the made
// certificate "self-plain", giving the controller UUID `uuid`, with more options.
bool startRedfish(TestPeer& peer, const QString& uuid, const QStringList& more = {});
// The fake Redfish controller showing the made certificate `certificate` on its first
// connection and `later` on every later one (none: the first on all); plain HTTP when
// `certificate` is empty. The helpers below speak to it as it was started.
bool startRedfishShowing(TestPeer& peer, const QString& uuid, const QString& certificate, const QString& later,
                         const QStringList& more = {});
// The identity of a card added for the fake's first server, under that controller UUID.
QString cardOfFirstRedfishServer(const QString& uuid);
// The fake controller with the vendor web page before the fake web console
// (tests/peers/bmc/bmc_console_peer.py without TLS) that shows one frame of that size, all of
// the colour RGB (230, 130, 40);
// the console's plan, frames and record ("record.jsonl") are kept in `folder`.
bool startRedfishWebConsole(TestPeer& controller, TestPeer& console, const QString& folder, const QString& uuid,
                            int width, int height);
// A GET of one of its test paths ("/control/..."), which change what it answers.
void pokeRedfish(const TestPeer& peer, const QString& path);
// What it received, its test paths left out.
QStringList seenByRedfish(const TestPeer& peer);
// When it received each request of that kind ("GET /redfish/v1/Systems/1"), in milliseconds of
// its own steady clock.
QList<qint64> timesAtRedfish(const TestPeer& peer, const QString& request);
// The commands it received, "VERB path body" each.
QStringList sentToRedfish(const TestPeer& peer);
// The web page's sessions alive now.
int webSessionsOfRedfish(const TestPeer& peer);
// The Redfish sessions alive now.
int sessionsOfRedfish(const TestPeer& peer);
// What each Redfish request carried of the headers the driver must send:
// "VERB path token=yes|no if-match=TAG|none odata-version=V|none".
QStringList headersSentToRedfish(const TestPeer& peer);
// The consoles it carried to the servers behind it ("/kvm/0", "/kvm"), in order.
QStringList consolesOfRedfish(const TestPeer& peer);
// The If-Match values its systems' PATCHes came with, "none" for none.
QStringList tagsSentToRedfish(const TestPeer& peer);

// A session made on it as "admin" with the password "test": its token and its path.
struct RedfishSession {
    QByteArray token;
    QString path;
};
RedfishSession signInToRedfish(const TestPeer& peer);

} // namespace zorv::test
