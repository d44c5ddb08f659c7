#pragma once

#include <QString>

namespace zorv::test {

// The address inside the test's own network namespace whose SYNs go nowhere: a firewall's drop,
// a machine switched off behind a router.
inline constexpr const char* droppingAddress = "10.78.0.2";

// Inside a network namespace of the test's own: the loopback up, and a veth pair with this PC at
// 10.78.0.1/24 on "zd0", its peer "zd1" holding no address, and the neighbour entry of
// droppingAddress pointing at a link address nobody has: what is sent there leaves and is never
// answered. Empty when the network stands, else what failed.
QString buildDroppingNetwork();

} // namespace zorv::test
