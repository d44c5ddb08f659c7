#pragma once

#include "test_peer.h"

#include <QStringList>

namespace zorv::test {

// The fake Redfish controller (tests/peers/bmc/redfish_peer.py) over HTTPS with the made
// certificate "self-plain", giving the controller UUID `uuid`, with more options.
bool startRedfish(TestPeer& peer, const QString& uuid, const QStringList& more = {});
// A GET of one of its test paths ("/control/..."), which change what it answers.
void pokeRedfish(const TestPeer& peer, const QString& path);
// What it received, its test paths left out.
QStringList seenByRedfish(const TestPeer& peer);
// The commands it received, "VERB path body" each.
QStringList sentToRedfish(const TestPeer& peer);
// The If-Match values its systems' PATCHes came with, "none" for none.
QStringList tagsSentToRedfish(const TestPeer& peer);

// A session made on it as "admin" with the password "test": its token and its path.
struct RedfishSession {
    QByteArray token;
    QString path;
};
RedfishSession signInToRedfish(const TestPeer& peer);

} // namespace zorv::test
