/* Loaded into janus by the test's far end: every UDP socket it makes gets a receive buffer of
 * 8 MiB, so the burst of a large key picture on the RTP feed from ffmpeg is not dropped by
 * Janus's own socket before it is forwarded. SO_RCVBUFFORCE passes the system's cap
 * (net.core.rmem_max) when the tests run as root; otherwise SO_RCVBUF gets what the cap
 * allows. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/socket.h>

int socket(int domain, int type, int protocol)
{
    int (*real)(int, int, int) = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
    int fd = real(domain, type, protocol);
    if (fd >= 0 && (domain == AF_INET || domain == AF_INET6) && (type & 0xf) == SOCK_DGRAM) {
        int bytes = 8 << 20;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    return fd;
}
