#pragma once

#include "base/result.h"
#include "core/net/device_asker.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace zorv::core {

class HttpPostLine;

// Requests to one device whose head carries a credential (an API token), on connections of the
// program's own rather than the network stack's: each head is built in one block of at least
// 4 KiB (spaces before a header's value make it up: the device must take heads of that size)
// that the connection lends its TLS socket whole and zeroes once sealed, so that no copy of
// the credential is left in buffers freed unzeroed, however many requests go. Up to `mostLines`
// connections are kept open between requests, and a request waits for a free one beyond
// that. A connection idle for reuseWithin is let go rather than used again: a device closes
// idle ones on its own time (Proxmox VE after 5 s), and a request written as it does so is
// lost. A GET that a kept connection lost before any answer came all the same goes once more;
// a write never does: it may have reached the device.
//
// Heeds of an Ask its verb, path, query, body and type, headers (any name a header may have),
// limit, timeout, total, patient and wantAsSent. Lives on the thread that made it (the GUI
// thread).
class WipedAsker : public QObject {
    Q_OBJECT

public:
    // statusCame: the device answered with an HTTP status, also when the request failed after.
    using Answer = std::function<void(base::Result<DeviceAsker::Reply> reply, bool statusCame)>;

    WipedAsker(const DeviceAsker::Where& where, const DeviceAsker::Paces& paces, const DeviceAsker::Way& way,
               int mostLines, QObject* parent = nullptr);
    ~WipedAsker() override;

    // Sends the request; `answer` is called exactly once, on a later turn of the event loop
    // than the call, unless the asker goes first. An empty credential sends none. An Ask with
    // a body device or an unbounded answer is "invalid" here.
    void send(const DeviceAsker::Ask& ask, const QByteArray& credential, Answer answer);

    // The digest of the last certificate a connection was refused for (empty before any).
    QByteArray refusedDigest() const { return refused; }
    // Connections open now (tests).
    int linesOpen() const { return int(lines.size()); }
    // Milliseconds of a monotonic clock; tests hand in their own.
    using Clock = std::function<qint64()>;
    void useClock(Clock given) { clock = std::move(given); }
    static constexpr qint64 reuseWithin = 3000;

Q_SIGNALS:
    // The DER bytes of the pinned certificate, each time a new connection showed it.
    void showedItsCertificate(const QByteArray& der);

private:
    struct Request;
    struct Line;

    void pump();
    void start(Line& line, std::shared_ptr<Request> request);
    void answered(HttpPostLine* post, const std::shared_ptr<Request>& request, base::Result<DeviceAsker::Reply> reply);
    Line& newLine();

    DeviceAsker::Where where;
    DeviceAsker::Paces paces;
    DeviceAsker::Way way;
    int mostLines = 1;
    QElapsedTimer started;
    Clock clock;
    std::vector<std::unique_ptr<Line>> lines;
    std::deque<std::shared_ptr<Request>> waiting;
    QByteArray refused;
};

} // namespace zorv::core
