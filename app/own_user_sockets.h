#pragma once

#include <functional>

class QLocalServer;
class QLocalSocket;
class QObject;

namespace zorv::ui {

// Takes the server's waiting connections: one of another user's process is cut at once; each
// of this user's has `read` called whenever bytes came (and at once when some wait already).
// Each connection goes when it closes.
void takeOwnUsersConnections(QLocalServer& server, QObject* context, const std::function<void(QLocalSocket*)>& read);

} // namespace zorv::ui
