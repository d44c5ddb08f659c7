#include "platform/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace zorv::platform {

namespace {

std::optional<ucred> credentialsOf(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

} // namespace

std::optional<quint32> peerUserId(qintptr descriptor)
{
    const auto credentials = credentialsOf(descriptor);
    return credentials ? std::optional<quint32>(quint32(credentials->uid)) : std::nullopt;
}

std::optional<qint64> peerProcessId(qintptr descriptor)
{
    const auto credentials = credentialsOf(descriptor);
    return credentials && credentials->pid > 0 ? std::optional<qint64>(credentials->pid) : std::nullopt;
}

quint32 ownUserId() { return quint32(::getuid()); }

} // namespace zorv::platform
