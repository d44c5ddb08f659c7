#pragma once

#include "support/test_peer.h"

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
// The web page's sessions alive now.
int webSessionsOfRedfish(const TestPeer& peer);
// The consoles it carried to the servers behind it ("/kvm/0", "/kvm"), in order.
QStringList consolesOfRedfish(const TestPeer& peer);

} // namespace zorv::test
