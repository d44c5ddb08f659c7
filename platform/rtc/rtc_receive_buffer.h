#pragma once

// The receive buffer of the sockets that carry a connection's media.

namespace zorv::platform::rtc {

// What the layer asks for each socket that carries media: the kernel counts about twice a
// datagram's payload against it, so 2 MiB holds about 2 MB of payload in flight (a dozen key
// pictures of 150 KB, two seconds of 8 Mbit/s video). The default (net.core.rmem_default,
// 212,992 bytes) holds about 92 datagrams of 1200 bytes, less than one such key picture.
constexpr int mediaReceiveBufferBytes = 2 * 1024 * 1024;

// Gives the socket a receive buffer of the given size: past the system's cap
// (net.core.rmem_max) when the process may (CAP_NET_ADMIN, as root), else as much of it as
// the cap allows. Answers the size the kernel took (it reports twice what it was asked), or
// negative when the socket refuses both.
int widenReceiveBuffer(int fd, int bytes);

} // namespace zorv::platform::rtc
