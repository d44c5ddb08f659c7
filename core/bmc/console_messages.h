#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QByteArray;

namespace zorv::core {

// One message of a controller's web KVM console: on the wire a little-endian head of type (2
// bytes), body length (4) and status (2), then the body.
struct ConsoleMessage {
    std::uint16_t type = 0;
    std::uint16_t status = 0;
    std::vector<std::uint8_t> body;

    friend bool operator==(const ConsoleMessage&, const ConsoleMessage&) = default;
};

// Takes what one WebSocket message brought and answers every console message now complete, in
// order. pending keeps the bytes of a message not yet whole. Errors ("garbled"): a piece over
// 8 MiB and 64 bytes (nothing appended), a body announced over 8 MiB, more than 256 whole
// messages in one piece; the messages read so far are then dropped.
base::Result<std::vector<ConsoleMessage>> readConsoleMessages(
    std::vector<std::uint8_t>& pending, const char* bytes, std::size_t size);

// Head and body of one message.
std::vector<std::uint8_t> buildConsoleMessage(std::uint16_t type, std::uint16_t status,
    const std::uint8_t* body = nullptr, std::size_t size = 0);

// The opening sequence as one byte string: the reconnect message (type 58) when asked, the
// sign-in (type 18, a body of 438 bytes carrying the pass and the two addresses) and its end
// (type 6). It holds the pass: its holder wipes it.
std::vector<std::uint8_t> buildSignIn(const QByteArray& pass, const QByteArray& clientIp,
    const QByteArray& serverIp, bool reconnect);
// The answer to a session question (type 53): type 21 with the session text in 35 bytes.
std::vector<std::uint8_t> buildSessionAnswer(const QByteArray& session);
// A console status body said back: a type 32 and a type 50, both status 1.
std::vector<std::uint8_t> buildConsoleEcho(const std::vector<std::uint8_t>& body);
// The goodbye sent before the line is closed (type 8).
std::vector<std::uint8_t> buildClosing();

// Fills a text field of `size` bytes: ASCII kept, each other character one "?", at most
// `most` characters, the rest zero bytes.
void putTextField(std::uint8_t* field, std::size_t size, std::size_t most, const QByteArray& text);

// Why the controller ended a session (the status of a type 8 it sent); empty for a code it
// does not name.
std::string closeReasonText(std::uint16_t code);

} // namespace zorv::core
