#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

namespace zorv::core::http {

// One HTTP/1.x answer as it came: the status, its reason, the headers in their order (names
// as sent, values with the spaces around them taken off) and the body, unchunked.
struct Response {
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool http10 = false; // the status line said HTTP/1.0

    // The values of every header of that name (case-insensitive), joined with ", ".
    QByteArray header(const QByteArray& name) const;
};

// Reads one answer to a request from the bytes of its connection, in pieces of any size:
// the status line, the headers, and the body by Content-Length, by chunks, or up to the end
// of the connection. Interim 1xx answers are skipped. Strict where a lenient reading could be
// fooled (two lengths that differ, a length beside chunks, folded or nameless headers), with
// bounds on the head, a chunk's line and the body. Pure; one thread.
class ResponseReader {
public:
    enum class Outcome {
        More,   // the answer is not whole yet
        Whole,  // response() holds it; later bytes are not read
        Broken, // failure() says what is wrong; nothing more is read
    };
    enum class Failure {
        None,
        Malformed, // not an HTTP/1.x answer, or one that breaks its rules (detail())
        TooLarge,  // the body is longer than the limit allows
        Packed,    // a content or transfer coding other than chunked
        Cut,       // the connection ended before the answer was whole
    };

    // The head may hold at most this many bytes, its line ends and interim answers' heads
    // included, however the reads cut it.
    static constexpr qsizetype largestHead = 65536;

    // `bodyLimit`: the most body bytes taken (0: only empty bodies).
    explicit ResponseReader(qint64 bodyLimit);

    // Reads what came next; More until the answer is whole or broken, then that outcome for
    // every later call.
    Outcome take(const char* data, qsizetype size);
    Outcome take(const QByteArray& bytes) { return take(bytes.constData(), bytes.size()); }
    // The connection ended: Whole for a body that runs to the end, Broken (Cut) while
    // anything else is missing.
    Outcome ended();

    Outcome outcome() const { return now; }
    const Response& response() const { return answer; }
    Failure failure() const { return why; }
    // What was malformed, in a few words ("the status line is not HTTP/1.x"); empty otherwise.
    const QByteArray& detail() const { return told; }
    // Whether any byte of an answer came yet.
    bool begun() const { return started; }
    // Whether bytes came after the whole answer, in the read that ended it or later: a kept
    // connection that carries them is out of step with its requests.
    bool bytesAfter() const { return overran; }

private:
    enum class Step { StatusLine, Headers, Body, BodyToEnd, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

    Outcome breaks(Failure failure, const char* detail = "");
    // A whole line (without CR LF) into `line`, or false while its end has not come; a line
    // longer than `most` breaks the answer.
    bool lineFrom(const char* data, qsizetype size, qsizetype& at, qsizetype most);
    bool readStatus();
    bool readHeader(bool trailer);
    bool headDone();
    bool addBody(const char* data, qsizetype size);

    qint64 limit;
    Step step = Step::StatusLine;
    Outcome now = Outcome::More;
    Failure why = Failure::None;
    QByteArray told;
    Response answer;
    QByteArray line;
    bool lineHasCr = false;
    qsizetype headBytes = 0; // of the head's whole lines so far, their line feeds included
    int interims = 0;
    qint64 left = 0; // body or chunk bytes still to come
    bool started = false;
    bool overran = false;
};

// How an answer the reader broke on as Malformed is told, with its detail(): "The device's
// answer is not HTTP as this program reads it (the head is too long)".
QString notHttpAsRead(const QByteArray& detail);

} // namespace zorv::core::http
