#include "port_hold.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorv::test {

PortHold::~PortHold()
{
    release();
}

int PortHold::holdFree()
{
    release();
    return bindTo(0) ? held : 0;
}

bool PortHold::hold(int port)
{
    if (port > 0 && port == held)
        return true;
    release();
    return port > 0 && bindTo(port);
}

void PortHold::release()
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
    held = 0;
}

bool PortHold::bindTo(int port)
{
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    socklen_t size = sizeof address;
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0
        || ::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        release();
        return false;
    }
    held = ntohs(address.sin_port);
    return true;
}

} // namespace zorv::test
