#pragma once

#include <QtGlobal>

#include <optional>

namespace zorv::platform {

// The user id of the process at the other end of a connected local socket, as the kernel
// saw it when the connection was made (SO_PEERCRED); nothing when it cannot be read.
std::optional<quint32> peerUserId(qintptr descriptor);

// The id of that process, as the kernel saw it when the connection was made.
std::optional<qint64> peerProcessId(qintptr descriptor);

// The real user id of this process.
quint32 ownUserId();

} // namespace zorv::platform
