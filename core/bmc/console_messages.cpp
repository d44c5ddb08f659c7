#include "core/bmc/console_messages.h"

#include <QtCore/QByteArray>

#include <cstring>

namespace zorv::core {

namespace {

constexpr std::size_t headSize = 8;
constexpr std::size_t largestPiece = 8388672;
constexpr std::uint32_t largestBody = 8388608;
constexpr int mostMessagesAtOnce = 256;

constexpr std::size_t signInSize = 438;
constexpr std::size_t sessionAnswerSize = 35;

std::uint32_t readU32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

base::Error garbled(std::string text)
{
    return base::Error(std::string("garbled"), std::move(text));
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

base::Result<std::vector<ConsoleMessage>> readConsoleMessages(
    std::vector<std::uint8_t>& pending, const char* bytes, std::size_t size)
{
    if (size > largestPiece)
        return garbled("more in one go than a console sends");
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes);
    if (size > 0)
        pending.insert(pending.end(), in, in + size);

    std::vector<ConsoleMessage> taken;
    std::size_t at = 0;
    while (pending.size() - at >= headSize) {
        const std::uint8_t* head = pending.data() + at;
        const std::uint32_t length = readU32(head + 2);
        if (length > largestBody)
            return garbled("a message of " + std::to_string(length) + " bytes");
        if (pending.size() - at < headSize + length)
            break;
        if (int(taken.size()) == mostMessagesAtOnce)
            return garbled("more messages at once than a console sends");
        ConsoleMessage message;
        message.type = std::uint16_t(head[0] | head[1] << 8);
        message.status = std::uint16_t(head[6] | head[7] << 8);
        message.body.assign(head + headSize, head + headSize + length);
        taken.push_back(std::move(message));
        at += headSize + length;
    }
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
    return taken;
}

std::vector<std::uint8_t> buildConsoleMessage(std::uint16_t type, std::uint16_t status,
    const std::uint8_t* body, std::size_t size)
{
    std::vector<std::uint8_t> out(headSize + size);
    out[0] = std::uint8_t(type);
    out[1] = std::uint8_t(type >> 8);
    for (int i = 0; i < 4; ++i)
        out[2 + i] = std::uint8_t(std::uint32_t(size) >> (8 * i));
    out[6] = std::uint8_t(status);
    out[7] = std::uint8_t(status >> 8);
    if (size > 0)
        std::memcpy(out.data() + headSize, body, size);
    return out;
}

void putTextField(std::uint8_t* field, std::size_t size, std::size_t most, const QByteArray& text)
{
    std::memset(field, 0, size);
    std::size_t written = 0;
    for (const char c : text) {
        const auto byte = std::uint8_t(c);
        if (byte >= 0x80 && byte < 0xC0)
            continue; // the rest of a character already written as "?"
        if (written == most)
            break;
        field[written++] = byte < 0x80 ? byte : std::uint8_t('?');
    }
}

std::vector<std::uint8_t> buildSignIn(const QByteArray& pass, const QByteArray& clientIp,
    const QByteArray& serverIp, bool reconnect)
{
    std::uint8_t body[signInSize];
    body[0] = 0;
    putTextField(body + 1, 129, 128, pass);
    putTextField(body + 130, 65, 64, clientIp);
    putTextField(body + 195, 129, 128, QByteArrayLiteral("domain/username"));
    putTextField(body + 324, 49, 48, QByteArrayLiteral("00-00-00-00-00-00"));
    putTextField(body + 373, 65, 64, serverIp);

    std::vector<std::uint8_t> out;
    if (reconnect)
        append(out, buildConsoleMessage(58, 1));
    auto signIn = buildConsoleMessage(18, 1, body, signInSize);
    append(out, signIn);
    std::fill(signIn.begin(), signIn.end(), 0);
    std::memset(body, 0, sizeof body);
    append(out, buildConsoleMessage(6, 0));
    return out;
}

std::vector<std::uint8_t> buildSessionAnswer(const QByteArray& session)
{
    std::uint8_t body[sessionAnswerSize];
    putTextField(body, sessionAnswerSize, sessionAnswerSize, session);
    return buildConsoleMessage(21, 0, body, sessionAnswerSize);
}

std::vector<std::uint8_t> buildConsoleEcho(const std::vector<std::uint8_t>& body)
{
    auto out = buildConsoleMessage(32, 1, body.data(), body.size());
    append(out, buildConsoleMessage(50, 1, body.data(), body.size()));
    return out;
}

std::vector<std::uint8_t> buildClosing()
{
    return buildConsoleMessage(8, 0);
}

std::string closeReasonText(std::uint16_t code)
{
    switch (code) {
    case 2: return "its console service was restarted";
    case 5: return "its console settings were changed";
    case 7: return "its web session was signed out";
    case 8: return "its licence for the console ran out";
    case 9: return "the session's time was up";
    case 10: return "the session was ended at the controller";
    case 11: return "its web server was restarted";
    case 12: return "the controller was restarted";
    case 13: return "the controller was put back to how it came";
    default: return {};
    }
}

} // namespace zorv::core
