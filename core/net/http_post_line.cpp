#include "core/net/http_post_line.h"

#include "base/wipe.h"
#include "core/net/answer_soon.h"
#include "core/net/device_line.h"
#include "core/net/http_post_reply.h"
#include "core/net/http_response_reader.h"
#include "core/net/tls_checks.h"
#include "core/net/websocket_handshake.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QIODevice>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zorv::core {

namespace {

// A body may carry a password (a controller's sign-in): each piece's whole room, what a
// shorter read left in it too, is zeroed before the piece is let go. A piece the line still
// shares is the line's until it has gone out.
void wipeRoom(QByteArray& piece)
{
    if (piece.isDetached() && piece.capacity() > 0)
        base::wipe(piece.data(), piece.capacity());
}

using line::End;
using Failure = http::ResponseReader::Failure;

// The body goes to the line in pieces of this size, and at most `window` bytes of it wait
// between here and the system's send queue: enough that the connection never runs dry
// between two looks, little enough to keep the memory of an upload small. Pieces of 1 MiB
// were measured slower on loopback than these: an aiohttp device then spent far more of its
// time copying what it read.
constexpr qint64 pieceSize = 262144;
constexpr qint64 window = 16 * pieceSize;
// The most the head of the request may take on the line besides the window.
constexpr qint64 headRoom = 65536;
// What the line may count as waiting: the window, and the head before it.
constexpr qint64 lineRoom = window + headRoom;
// How often the line is looked at while the body goes: every millisecond, and less often
// only once nothing moved for a while (a device that holds the body back).
constexpr int firstLook = 1;
constexpr int slowLook = 16;
constexpr qint64 stillFor = 100;
// How long a finished line may take to say goodbye.
constexpr quint32 closeWait = 2000;

base::Error stoppedError()
{
    return base::Error("stopped", "The request was stopped before its answer came");
}

base::Error malformedError(const QByteArray& detail)
{
    return base::Error(QStringLiteral("bad_response"), http::notHttpAsRead(detail));
}

base::Error lineError(End why)
{
    switch (why) {
    case End::NotAsked: return DeviceAsker::invalidError();
    case End::TlsDamaged: return tlsDamaged();
    case End::NotReached:
    case End::Silent: return DeviceAsker::unreachableError();
    case End::CertificateUnread: return DeviceAsker::certUnreadableError();
    case End::CertificateChanged: return DeviceAsker::certMismatchError();
    case End::CertificateUntrusted: return DeviceAsker::certUntrustedError();
    case End::CertificateOfUnknownSigner: return DeviceAsker::certSignerError();
    case End::Late: return DeviceAsker::timeoutError();
    case End::Misbehaved: return base::Error("dropped", "The device sent far more data than this program accepts");
    default: break;
    }
    return DeviceAsker::droppedError();
}

base::Error readerError(const http::ResponseReader& reader)
{
    switch (reader.failure()) {
    case Failure::TooLarge: return base::Error("dropped", "The device sent far more data than this program accepts");
    case Failure::Packed:
        return base::Error("dropped", "The device packed its answer in a way this program does not unpack");
    case Failure::Cut:
        return reader.begun()
            ? base::Error("dropped", "The device closed the connection before its answer was whole")
            : DeviceAsker::droppedError();
    default: break;
    }
    return malformedError(reader.detail());
}

// A header's name: one token of RFC 9110.
bool tokenShaped(const QByteArray& name)
{
    static constexpr char others[] = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c != 0 && std::strchr(others, c) != nullptr);
    });
}

} // namespace

HttpPostLine::HttpPostLine(const DeviceAsker::Where& where, const Paces& paces, const QByteArray& cookieName,
                           QObject* parent)
    : HttpPostLine(where, paces, DeviceAsker::Way{DeviceAsker::Way::Cookie, cookieName}, parent)
{
}

HttpPostLine::HttpPostLine(const DeviceAsker::Where& where, const Paces& paces, const DeviceAsker::Way& way,
                           QObject* parent)
    : QObject(parent), where(where), paces(paces), way(way)
{
    ticker.setSingleShot(true);
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, &HttpPostLine::tick);
    watch.setSingleShot(true);
    connect(&watch, &QTimer::timeout, this, &HttpPostLine::watchFired);
}

HttpPostLine::~HttpPostLine()
{
    base::wipe(head);
    for (Piece& piece : flying)
        wipeRoom(piece.bytes);
    for (QByteArray& piece : spare)
        wipeRoom(piece);
}

void HttpPostLine::send(const Post& post, const QByteArray& credential, Answer given)
{
    if (started && !done)
        return;
    const bool again = started;
    // Bytes that came before this request are none of its answer.
    if (again && line && line->bytesWaiting())
        letGoOfStrayLine();
    if (again && (!kept || !line || !line->isLetIn() || line->trustLapsed())) {
        // Never a new connection: the request was for the device that answered on the old one.
        answerSoon(this, [given = std::move(given)] {
            given(base::Error("line_made_anew", "The device closed the connection this was to go on, so it was not sent"));
        });
        return;
    }
    started = true;
    done = false;
    kept = post.keep;
    wanted = post.wantAsSent;
    quietInUse = post.quiet > 0 ? post.quiet : paces.quiet;
    totalInUse = post.total > 0 ? post.total : paces.total;
    answer = std::move(given);
    clock.start();
    lastMove = 0;
    bodyHanded = 0;
    bodyGone = 0;
    const bool bodiless = post.verb == "GET" || post.verb == "DELETE";
    const bool knownVerb = bodiless || post.verb == "POST" || post.verb == "PUT" || post.verb == "PATCH";
    const bool readable = bodiless
        ? !post.body
        : post.body && post.body->isOpen() && post.body->isReadable() && !post.body->isSequential();
    const bool wayKnown = way.kind == DeviceAsker::Way::Cookie
        ? DeviceAsker::printable(way.name)
        : way.kind == DeviceAsker::Way::Header && tokenShaped(way.name);
    if (!knownVerb || !readable || !DeviceAsker::printable(credential) || !wayKnown
        || !DeviceAsker::printable(post.type)
        || !std::all_of(post.headers.begin(), post.headers.end(), [](const QPair<QByteArray, QByteArray>& header) {
               return tokenShaped(header.first) && DeviceAsker::printable(header.second);
           })) {
        fail(DeviceAsker::invalidError());
        return;
    }
    body = post.body;
    length = body ? body->size() - body->pos() : 0;
    reader = std::make_unique<http::ResponseReader>(post.limit);

    // The target is encoded as the network stack encodes a request's URL.
    QUrl url = where.address;
    url.setPath(post.path, QUrl::TolerantMode);
    url.setQuery(post.query);
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    QByteArray more;
    for (const auto& [name, value] : post.headers)
        more += name + ": " + value + "\r\n";
    const QByteArray sized = bodiless
        ? QByteArray()
        : "Content-Type: " + (post.type.isEmpty() ? QByteArray("application/octet-stream") : post.type) + "\r\n"
            + "Content-Length: " + QByteArray::number(length) + "\r\n";
    const QByteArray start = post.verb + ' ' + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\n"
        + "Host: " + websocket::hostValue(where.address) + "\r\n";
    const auto endOfHead = [&](qsizetype pad) -> QByteArray {
        return sized + "Accept-Encoding: " + QByteArray(pad, ' ') + "identity\r\n" + more
            + (kept ? QByteArray() : QByteArray("Connection: close\r\n")) + "\r\n";
    };
    QByteArray end = endOfHead(0);
    const bool asHeader = way.kind == DeviceAsker::Way::Header;
    const qsizetype credentialSize = credential.isEmpty()
        ? 0
        : (asHeader ? way.name.size() + 2 : 8 + way.name.size() + 1) + credential.size() + 2;
    secretHead = !credential.isEmpty();
    secretBody = post.secret;
    // Made as long as the line's TLS socket takes without a copy of its own, with spaces before
    // a header's value, which HTTP reads past.
    const qsizetype whole = start.size() + credentialSize + end.size();
    if (secretHead && post.headLentWhole && whole < DeviceLine::secretSharedFrom)
        end = endOfHead(DeviceLine::secretSharedFrom - whole);
    // Written into a block of its exact size, so that no growth leaves the credential behind.
    head = QByteArray();
    head.reserve(start.size() + credentialSize + end.size());
    head.append(start);
    if (!credential.isEmpty()) {
        if (asHeader)
            head.append(way.name).append(": ");
        else
            head.append("Cookie: ").append(way.name).append('=');
        head.append(credential).append("\r\n");
    }
    head.append(end);

    if (again) {
        // The connection is open and let in: the head goes at once.
        if (body)
            connect(body, &QIODevice::readyRead, this, &HttpPostLine::pump);
        armWatch();
        letIn();
        return;
    }
    DeviceLine::Road road;
    road.url = where.address;
    road.pinned = where.pinned;
    road.pinnedDigest = where.pin;
    road.noCredential = true;
    road.resumesTlsSession = post.sharedLine;
    DeviceLine::Limits limits;
    limits.openMs = quint32(std::max(paces.connect, 0));
    limits.outgoingRoom = lineRoom;
    limits.closeWaitMs = closeWait;
    limits.sendTimeoutMs = std::max(quietInUse, 1);
    // The whole answer fits in what the line reads ahead, so that none of it is left behind
    // when the device closes the connection right after it.
    limits.largestMessage = std::max<qint64>(65536, post.limit + headRoom);
    limits.bytesPerSecond = std::max<qint64>(64 * 1048576, 2 * post.limit);
    limits.messagesPerSecond = 100000;
    line = new DeviceLine(road, limits, this);
    line->plainBytes();
    if (post.sharedLine)
        line->onSharedThread();
    connect(line, &DeviceLine::letIn, this, &HttpPostLine::letIn);
    connect(line, &DeviceLine::bytesCame, this, &HttpPostLine::bytesCame);
    connect(line, &DeviceLine::ended, this, &HttpPostLine::lineEnded);
    connect(line, &DeviceLine::certificateShown, this, [this](const QByteArray& der) {
        // The line ends before this when the certificate is not the pinned one.
        shown = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
        if (where.pinned && !certificateTold) {
            certificateTold = true;
            Q_EMIT showedItsCertificate(der);
        }
    });
    if (body)
        connect(body, &QIODevice::readyRead, this, &HttpPostLine::pump);
    armWatch();
    line->open();
}

int HttpPostLine::answerStatus() const
{
    return reader ? reader->response().status : 0;
}

bool HttpPostLine::answerTooLarge() const
{
    return reader && reader->failure() == Failure::TooLarge;
}

bool HttpPostLine::keptOpen() const
{
    return started && done && kept && line && line->isLetIn() && !line->bytesWaiting() && !line->trustLapsed();
}

void HttpPostLine::abort()
{
    if (started && !done)
        fail(stoppedError());
    else
        letGoOfStrayLine(); // a connection kept for the next request
}

void HttpPostLine::letIn()
{
    if (done)
        return;
    // Let in on a session alone, after a line of the place was refused for its certificate or
    // past the sessions' bound: the head with the credential does not go.
    if (line->trustLapsed()) {
        fail(base::Error("line_made_anew", "The device's certificate was to be looked at anew as this connection "
                                           "was made, so nothing was sent on it"));
        return;
    }
    const bool handed = secretHead ? line->sendSecretBytes(std::exchange(head, QByteArray())) : line->sendBytes(head);
    base::wipe(head);
    head = QByteArray();
    if (handed)
        pump();
}

// Hands the line as much of the body as the window leaves room for; true when it stopped
// for this turn with room and body left.
bool HttpPostLine::pump()
{
    if (done || !line || !line->isLetIn() || !head.isEmpty())
        return false;
    // At most a window's worth in one turn: the line drains while this fills, and the
    // answer and a stop must be heard in between.
    for (qint64 turn = 0; bodyHanded < length; turn += pieceSize) {
        if (turn >= window) {
            ticker.start(0);
            return true;
        }
        const qint64 want = std::min(pieceSize, length - bodyHanded);
        if (!line->wentOut(line->handedOver() + want - window))
            break;
        QByteArray piece = secretBody ? QByteArray() : sparePiece();
        piece.resize(want);
        const qint64 got = body->read(piece.data(), want);
        if (got < 0) {
            const QString why = body->errorString();
            fail(base::Error(QStringLiteral("unreadable"), QStringLiteral("The body could not be read: ") + why));
            return false;
        }
        if (got == 0) {
            spare.push_back(std::move(piece));
            if (body->atEnd())
                fail(base::Error("unreadable", "The body ended before its length"));
            return false; // readyRead comes when more is there
        }
        piece.resize(got);
        bodyHanded += got;
        if (secretBody) {
            if (!line->sendSecretBytes(std::exchange(piece, QByteArray())))
                return false;
        } else if (!line->sendBytes(piece)) {
            return false; // the line ended, and said so
        }
        flying.push_back({line->handedOver(), bodyHanded, std::move(piece)});
    }
    if (!flying.empty() && !ticker.isActive())
        ticker.start(firstLook);
    return false;
}

// The memory of a piece that went out, to be read into again: fresh memory costs more to
// touch than the copy into it. Empty when there is none.
QByteArray HttpPostLine::sparePiece()
{
    // The socket may still share the piece that went out last for a moment.
    const auto freeOne = [this] {
        return std::find_if(spare.rbegin(), spare.rend(), [](const QByteArray& bytes) { return bytes.isDetached(); });
    };
    auto found = freeOne();
    if (found == spare.rend()) {
        // Pieces went out since the last look, when the body comes faster than the looks.
        collectGone();
        found = freeOne();
    }
    if (found == spare.rend())
        return {};
    QByteArray piece = std::move(*found);
    spare.erase(std::next(found).base());
    return piece;
}

// Notes the pieces that went out.
void HttpPostLine::collectGone()
{
    bool moved = false;
    while (!flying.empty() && line->wentOut(flying.front().lineEnd)) {
        Piece& gone = flying.front();
        bodyGone = gone.bodyEnd;
        if (spare.size() <= size_t(window / pieceSize))
            spare.push_back(std::move(gone.bytes));
        else
            wipeRoom(gone.bytes);
        flying.pop_front();
        moved = true;
    }
    if (moved) {
        lastMove = clock.elapsed();
        Q_EMIT progressed(bodyGone);
    }
}

void HttpPostLine::tick()
{
    if (done || !line)
        return;
    collectGone();
    if (done)
        return;
    if (pump() || done || flying.empty())
        return;
    ticker.start(clock.elapsed() - lastMove < stillFor ? firstLook : slowLook);
}

void HttpPostLine::bytesCame(const QByteArray& bytes)
{
    if (done) {
        letGoOfStrayLine();
        Q_EMIT keptLineLost();
        return;
    }
    lastMove = clock.elapsed();
    const auto outcome = reader->take(bytes);
    if (outcome == http::ResponseReader::Outcome::Whole)
        finish(http::postLineReplyOf(reader->response(), wanted));
    else if (outcome == http::ResponseReader::Outcome::Broken)
        fail(readerError(*reader));
}

// Bytes that no request waited for came on the kept connection (a second answer sent late,
// say): the next request would take them for its answer, so the connection is let go.
void HttpPostLine::letGoOfStrayLine()
{
    if (!line)
        return;
    disconnect(line, nullptr, this, nullptr);
    line->drop();
    line->deleteLater();
    line = nullptr;
}

void HttpPostLine::lineEnded(End why)
{
    if (done) {
        // The kept connection ended between two requests.
        if (line) {
            disconnect(line, nullptr, this, nullptr);
            line->deleteLater();
            line = nullptr;
            Q_EMIT keptLineLost();
        }
        return;
    }
    if (why == End::CertificateChanged || why == End::CertificateUntrusted || why == End::CertificateOfUnknownSigner)
        refused = line->refusedDigest();
    if (why == End::Fell && reader->ended() == http::ResponseReader::Outcome::Whole) {
        finish(http::postLineReplyOf(reader->response(), wanted));
        return;
    }
    fail(why == End::Fell ? readerError(*reader) : lineError(why));
}

void HttpPostLine::armWatch()
{
    const qint64 now = clock.elapsed();
    const qint64 quietEnd = lastMove + std::max(quietInUse, 1);
    const qint64 totalEnd = std::max(totalInUse, 1);
    const qint64 wait = std::clamp<qint64>(std::min(quietEnd, totalEnd) - now, 1, std::numeric_limits<int>::max());
    watch.start(int(wait));
}

void HttpPostLine::watchFired()
{
    if (done)
        return;
    if (line && line->isLetIn())
        collectGone();
    const qint64 now = clock.elapsed();
    if (now >= totalInUse || now - lastMove >= quietInUse) {
        fail(line && line->isLetIn() ? DeviceAsker::timeoutError() : DeviceAsker::unreachableError());
        return;
    }
    armWatch();
}

void HttpPostLine::finish(base::Result<DeviceAsker::Reply> result)
{
    if (done)
        return;
    done = true;
    ticker.stop();
    watch.stop();
    if (body)
        disconnect(body, nullptr, this, nullptr);
    body = nullptr; // the owner may let go of it with the answer
    if (line) {
        if (line->isLetIn())
            collectGone();
        const bool whole = result.ok() && bodyHanded == length && line->isLetIn();
        // A kept connection stays with this object for the next request; its end is heard.
        // One that carried more than the answer is out of step with its requests.
        const bool keepIt = kept && whole && !result.value().closes
            && reader->outcome() == http::ResponseReader::Outcome::Whole && !reader->bytesAfter();
        if (!keepIt) {
            disconnect(line, nullptr, this, nullptr);
            if (whole) {
                // The device answered the whole request: the connection ends in an orderly
                // way, on its own time.
                line->setParent(QCoreApplication::instance());
                connect(line, &DeviceLine::gone, line, &QObject::deleteLater);
                line->close();
            } else {
                line->drop();
            }
            line = nullptr;
        }
    }
    // A head that never went (the line was not let in) holds the credential still.
    base::wipe(head);
    head = QByteArray();
    for (Piece& piece : flying)
        wipeRoom(piece.bytes);
    for (QByteArray& piece : spare)
        wipeRoom(piece);
    flying.clear();
    spare.clear();
    answerSoon(this, [this, result = std::move(result)]() mutable {
        if (Answer told = std::exchange(answer, nullptr))
            told(std::move(result));
    });
}

} // namespace zorv::core
