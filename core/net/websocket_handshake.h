#pragma once

#include "core/net/line_roads.h"

#include <optional>

class QUrl;

namespace zorv::core::websocket {

// A fresh handshake key: 16 bytes of the system's secure generator in Base64 (24 characters).
QByteArray makeKey();

// The Host header's value: the encoded host, bracketed when it holds ":", with ":port" when
// the URL names a port other than its scheme's default.
QByteArray hostValue(const QUrl& url);

// What the upgrade request carries besides the road.
struct Asking {
    line::Kind kind = line::Kind::Ordinary;
    QByteArray key;       // from makeKey
    QByteArray protocol;  // the asked subprotocol, or empty
};

// The whole upgrade request in one buffer allocated at its final size, so that the credential
// it may hold is never left behind in a freed, outgrown block. The caller wipes it when done.
QByteArray upgradeRequest(const line::Road& road, const Asking& asking);

// Where the answer head ends in the unread bytes: the index just past CR LF CR LF, or
// nothing yet; tooLong when more than 8192 bytes came without one.
struct HeadSearch {
    qsizetype end = -1;
    bool tooLong = false;
};
HeadSearch findHead(const char* data, qsizetype size);

// Checks the device's answer head against what was asked. Nothing when the upgrade is
// accepted, else the reason. On a signalling line that asked a subprotocol, the checks are
// recorded in the video diagnostics journal.
std::optional<line::End> checkAnswer(const QByteArray& head, const Asking& asking);

// The Sec-WebSocket-Accept value a key calls for.
QByteArray acceptFor(const QByteArray& key);

} // namespace zorv::core::websocket
