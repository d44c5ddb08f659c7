#include "platform/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace zorv::platform {

std::optional<quint32> peerUserId(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return std::nullopt;
    return quint32(credentials.uid);
}

quint32 ownUserId() { return quint32(::getuid()); }

} // namespace zorv::platform
