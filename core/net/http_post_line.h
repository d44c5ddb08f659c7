#pragma once

#include "base/result.h"
#include "core/net/device_asker.h"
#include "core/net/line_roads.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace zorv::core {

class DeviceLine;

namespace http {
class ResponseReader;
}

// One HTTP/1.1 request with a long body, streamed from a device over a connection of its own
// (a plain-bytes DeviceLine: TCP, or TLS judged by the same pin and verdicts as DeviceAsker's
// requests), and the reading of its answer. Made for uploads, where handing the body to Qt's
// network stack costs a round between threads per 16 KiB: here the body goes in pieces of
// 256 KiB as fast as the connection takes them, with a bounded amount handed over and not
// yet gone out. An answer that comes before the body is all sent (a refusal) ends the sending
// and is the answer. Retries nothing; the request goes out once.
//
// Lives on the thread that made it (the GUI thread), with its line, timers and body device.
class HttpPostLine : public QObject {
    Q_OBJECT

public:
    // Milliseconds, handed over by the driver.
    struct Paces {
        int connect = 0; // until the connection is made, TLS included
        int quiet = 0;   // that may pass with no byte of the body going out and none of the answer coming
        int total = 0;   // for the whole request
    };

    struct Post {
        QByteArray verb = "POST"; // POST, PUT or PATCH, exactly; GET or DELETE without a body
        QString path;
        QUrlQuery query;
        QByteArray type;           // Content-Type; empty: application/octet-stream
        QIODevice* body = nullptr; // read from its position to its end; not owned, outlives the request; none for GET and DELETE
        qint64 limit = 0;          // most answer body bytes taken
        // More header lines, as name and value: a name is a token, a value printable.
        QList<QPair<QByteArray, QByteArray>> headers;
        // The connection stays open after a whole answer that does not announce its close,
        // for this object's next request (see send).
        bool keep = false;
        QList<QByteArray> wantAsSent; // answer headers wanted trimmed only, as DeviceAsker's
        // This request's own quiet and total paces; below 1: the line's.
        int quiet = 0;
        int total = 0;
        // The body holds a secret (a sign-in's password): each piece goes to the line whole
        // and is zeroed once written, never kept for the next.
        bool secret = false;
        // A head holding the credential is made long enough (spaces before a header's value)
        // that the line lends it to its TLS socket whole, which then keeps no copy of it: for
        // a device known to take heads of 8 KiB.
        bool headLentWhole = false;
        // A short request on a connection kept for many: the connection, made by the first
        // send, runs on the shared line thread and resumes the device's TLS session.
        bool sharedLine = false;
    };

    using Answer = std::function<void(base::Result<DeviceAsker::Reply>)>;

    // The credential travels as the cookie `cookieName`.
    HttpPostLine(const DeviceAsker::Where& where, const Paces& paces, const QByteArray& cookieName,
                 QObject* parent = nullptr);
    // The credential travels as the way says: a cookie, or a header of its own (`name: credential`).
    HttpPostLine(const DeviceAsker::Where& where, const Paces& paces, const DeviceAsker::Way& way,
                 QObject* parent = nullptr);
    ~HttpPostLine() override;

    // Starts the request, once. `answer` is called exactly once, on a later turn of the event
    // loop than the call, unless this object goes first: with the device's answer (any HTTP
    // status), or an Error of DeviceAsker's set ("timeout", "unreachable", "dropped",
    // "invalid", the certificate ones, "devozid:tls_damaged"), "bad_response" for an answer
    // that is not HTTP, "unreadable" when the body could not be read, "stopped" after abort.
    // An empty credential sends none.
    // After an answer to a request marked `keep`, one more request may be sent: it goes on the
    // same connection (the same TLS session, so to the same device) or not at all: when that
    // connection was closed meanwhile, it fails with "line_made_anew" and nothing is sent. A
    // connection that carried bytes beyond the answer, or any while no request waited, is let
    // go as if the device had closed it.
    void send(const Post& post, const QByteArray& credential, Answer answer);
    // Cuts the connection at once: the answer of a request under way ("stopped") follows on a
    // later turn; one kept open for the next request is let go.
    void abort();
    // Whether the next send goes out on the open connection of the last, answered, request:
    // not once bytes came on it that no request waited for, nor once a connection to the same
    // place was refused for its certificate (this one may have resumed a session without
    // showing its own).
    bool keptOpen() const;

    // Bytes of the body known to have left this PC.
    qint64 sent() const { return bodyGone; }
    // What was read of the answer when the request failed: its status (0 before one came), and
    // whether its body was longer than the limit.
    int answerStatus() const;
    bool answerTooLarge() const;
    // The SHA-256 digest of the certificate the connection showed (empty before it did, and
    // over plain HTTP), whether the line is pinned or trusts the system's word.
    QByteArray shownDigest() const { return shown; }
    // The SHA-256 digest of the certificate the connection was refused for (not the pinned
    // one, or one the system does not trust); empty when none was.
    QByteArray refusedDigest() const { return refused; }

Q_SIGNALS:
    // The DER bytes of the pinned certificate, when the connection showed it.
    void showedItsCertificate(const QByteArray& der);
    // More of the body left this PC: the bytes gone so far.
    void progressed(qint64 sent);
    // The connection kept open for the next request is gone: the device closed it, or sent
    // bytes no request waited for.
    void keptLineLost();

private:
    // A piece of the body handed to the line, until it has gone out.
    struct Piece {
        qint64 lineEnd = 0; // the line's handed-over count just past it
        qint64 bodyEnd = 0; // body bytes handed over just past it
        QByteArray bytes;
    };

    void letIn();
    bool pump();
    QByteArray sparePiece();
    void tick();
    void collectGone();
    void bytesCame(const QByteArray& bytes);
    void lineEnded(line::End why);
    void letGoOfStrayLine();
    void watchFired();
    void armWatch();
    void finish(base::Result<DeviceAsker::Reply> result);
    void fail(base::Error error) { finish(std::move(error)); }

    DeviceAsker::Where where;
    Paces paces;
    DeviceAsker::Way way;
    Answer answer;
    QIODevice* body = nullptr;
    qint64 length = 0;
    QByteArray head;
    std::unique_ptr<http::ResponseReader> reader;
    DeviceLine* line = nullptr;
    QTimer ticker;
    QTimer watch;
    QElapsedTimer clock;
    qint64 lastMove = 0;
    qint64 bodyHanded = 0;
    qint64 bodyGone = 0;
    std::deque<Piece> flying;
    std::vector<QByteArray> spare;
    bool secretBody = false;
    bool secretHead = false;
    bool started = false;
    bool done = false;
    bool certificateTold = false;
    bool kept = false; // the line stays open after the answer, for the next request
    int quietInUse = 0;
    int totalInUse = 0;
    QByteArray shown;
    QByteArray refused;
    QList<QByteArray> wanted; // the answer headers the request wants
};

} // namespace zorv::core
