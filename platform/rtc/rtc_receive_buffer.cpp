#include "platform/rtc/rtc_receive_buffer.h"

#include <sys/socket.h>

namespace zorv::platform::rtc {

int widenReceiveBuffer(int fd, int bytes)
{
    // SO_RCVBUFFORCE passes the cap but needs CAP_NET_ADMIN; SO_RCVBUF is open to every user
    // and silently held to the cap.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0
        && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        return -1;
    int taken = 0;
    socklen_t size = sizeof taken;
    return getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &taken, &size) == 0 ? taken : -1;
}

} // namespace zorv::platform::rtc
