#include "core/net/websocket_handshake.h"

#include "core/journal/video_diagnostics.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QList>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>

#include <iterator>

namespace zorv::core::websocket {

using line::End;
using line::Kind;

QByteArray makeKey()
{
    QByteArray raw(16, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (int i = 0; i < 4; ++i) {
        const quint32 value = generator->generate();
        raw[i * 4] = char(value >> 24);
        raw[i * 4 + 1] = char(value >> 16);
        raw[i * 4 + 2] = char(value >> 8);
        raw[i * 4 + 3] = char(value);
    }
    return raw.toBase64();
}

QByteArray hostValue(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    if (port >= 0 && port != line::defaultPort(url))
        host += ':' + QByteArray::number(port);
    return host;
}

QByteArray upgradeRequest(const line::Road& road, const Asking& asking)
{
    const QByteArray host = hostValue(road.url);
    QByteArray credentialName;
    const QByteArray* credential = nullptr;
    static const QByteArray serverMark("1");
    if (asking.kind == Kind::Server) {
        credentialName = "X-ZORV: ";
        credential = &serverMark;
    } else if (!road.authorization.isEmpty()) {
        credentialName = "Authorization: ";
        credential = &road.authorization;
    } else if (!road.authToken.isEmpty()) {
        credentialName = "X-Auth-Token: ";
        credential = &road.authToken;
    } else if (!road.noCredential) {
        credentialName = "Cookie: ";
        credential = &road.cookie;
    }
    QByteArray origin;
    if (asking.kind == Kind::WebConsole)
        origin = road.url.scheme().toLatin1() + "://" + host;

    // The parts in order; the size is summed first so the buffer never grows.
    QByteArray parts[] = {
        "GET ", road.target, " HTTP/1.1\r\n",
        "Host: ", host, "\r\n",
        "Upgrade: websocket\r\nConnection: Upgrade\r\n",
        "Sec-WebSocket-Key: ", asking.key, "\r\n",
        "Sec-WebSocket-Version: 13\r\n",
    };
    const auto sizeNow = [&] {
        qsizetype size = 0;
        for (const auto& part : parts)
            size += part.size();
        if (credential)
            size += credentialName.size() + credential->size() + 2;
        if (!origin.isEmpty())
            size += 8 + origin.size() + 2;
        if (!asking.protocol.isEmpty())
            size += 24 + asking.protocol.size() + 2;
        return size + 2;
    };
    qsizetype size = sizeNow();
    if (road.requestLentWhole && credential && size < line::secretSharedFrom) {
        parts[std::size(parts) - 1] = "Sec-WebSocket-Version: " + QByteArray(line::secretSharedFrom - size, ' ') + "13\r\n";
        size = sizeNow();
    }

    QByteArray request;
    request.reserve(size);
    for (const auto& part : parts)
        request.append(part);
    if (credential)
        request.append(credentialName).append(*credential).append("\r\n");
    if (!origin.isEmpty())
        request.append("Origin: ").append(origin).append("\r\n");
    if (!asking.protocol.isEmpty())
        request.append("Sec-WebSocket-Protocol: ").append(asking.protocol).append("\r\n");
    request.append("\r\n");
    return request;
}

HeadSearch findHead(const char* data, qsizetype size)
{
    const QByteArrayView window(data, std::min<qsizetype>(size, 8196));
    const qsizetype at = window.indexOf(QByteArrayView("\r\n\r\n"));
    if (at >= 0)
        return {at + 4, false};
    return {-1, size > 8192};
}

QByteArray acceptFor(const QByteArray& key)
{
    return QCryptographicHash::hash(QByteArray(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                    QCryptographicHash::Sha1)
        .toBase64();
}

namespace {

struct HeaderLine {
    QByteArray name;  // trimmed, lower-cased
    QByteArray value; // trimmed, case kept
};

// The status line's second word (split at spaces).
QByteArray secondWord(const QByteArray& status)
{
    const QList<QByteArray> words = status.split(' ');
    return words.size() > 1 ? words[1] : QByteArray();
}

bool strictPasses(const QList<HeaderLine>& lines, const QByteArray& status)
{
    int upgrades = 0;
    bool connectionUpgrade = false;
    int accepts = 0;
    for (const auto& line : lines) {
        const QByteArray value = line.value.toLower();
        if (line.name == "sec-websocket-extensions" || line.name == "sec-websocket-protocol")
            return false;
        if (line.name == "upgrade") {
            if (++upgrades > 1 || value != "websocket")
                return false;
        } else if (line.name == "connection") {
            for (const QByteArray& item : value.split(','))
                if (item.trimmed() == "upgrade")
                    connectionUpgrade = true;
        } else if (line.name == "sec-websocket-accept") {
            ++accepts;
        }
    }
    return upgrades == 1 && connectionUpgrade && accepts == 1 && secondWord(status).trimmed() == "101";
}

} // namespace

std::optional<End> checkAnswer(const QByteArray& head, const Asking& asking)
{
    const QList<QByteArray> pieces = head.split('\n');
    const QByteArray status = pieces.value(0);
    QList<HeaderLine> lines;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray& piece = pieces[i];
        const qsizetype colon = piece.indexOf(':');
        if (colon >= 1)
            lines.append({piece.left(colon).trimmed().toLower(), piece.mid(colon + 1).trimmed()});
    }
    const bool asked = !asking.protocol.isEmpty();
    const bool watched = asked && asking.kind == Kind::Signalling;

    if (watched) {
        bool ok = false;
        const qint64 code = secondWord(status).toLongLong(&ok, 10);
        VideoDiagnostics::record("signaling_http", {{"status", ok ? code : 0}});
    }
    if (!status.startsWith("HTTP/1.1 101")) {
        if (status.startsWith("HTTP/1.1 401"))
            return End::SignedOut;
        if (status.startsWith("HTTP/1.1 403"))
            return End::Refused;
        return End::NotLetIn;
    }
    if (asked) {
        qint64 count = 0;
        for (const auto& line : lines) {
            if (line.name != "sec-websocket-protocol")
                continue;
            if (line.value != asking.protocol) {
                if (watched)
                    VideoDiagnostics::record("signaling_wrong_subprotocol", {});
                return End::NotLetIn;
            }
            ++count;
        }
        if (count != 1) {
            if (watched)
                VideoDiagnostics::record("signaling_missing_subprotocol", {{"count", count}});
            return End::NotLetIn;
        }
    }
    const bool strict = asking.kind == Kind::Server
        || (!asked && (asking.kind == Kind::Signalling || asking.kind == Kind::WebConsole));
    if (strict && !strictPasses(lines, status))
        return End::NotLetIn;
    for (const auto& line : lines)
        if (line.name == "sec-websocket-accept")
            return line.value == acceptFor(asking.key) ? std::nullopt : std::optional(End::NotLetIn);
    return End::NotLetIn;
}

} // namespace zorv::core::websocket
