#pragma once

#include "base/result.h"
#include "core/net/device_asker.h"

#include <QtCore/QObject>

#include <array>
#include <functional>
#include <memory>

namespace zorv::core {

class HttpPostLine;

// Requests to one device whose head carries a credential (an API token), on connections of the
// program's own rather than the network stack's: each head is built in one block of at least
// 4 KiB (spaces before a header's value make it up: the device must take heads of that size)
// that the connection lends its TLS socket whole and zeroes once sealed, so that no copy of
// the credential is left in buffers freed unzeroed, however many requests go.
//
// Every asker of one host, port, trust and credential way shares one pool of connections (the
// guests of one Proxmox VE host share their host's): up to `mostLines` of them (the largest
// any of its askers asks for) are kept open between requests, a request goes on the one idle
// longest and waits for a free one beyond that, and requests are handed out in the order they
// came, whoever sent them. A connection carries the requests of one credential only: whatever
// a device sends out of turn reaches no other user's request (an idle connection of another
// credential is let go to make room). The connections run on the shared line thread and resume
// the host's TLS session where it offers one. The pool ends with its last asker, and its
// connections are cut with it.
//
// Time spent waiting for a free connection counts against a request's give-up clock (unless it
// is patient): a request still waiting when its clock ends is given up there, and one handed a
// connection with less of its clock left than a quarter of it for the answer (and as much
// again, or the connect time where shorter, for a new connection's handshake) is not sent
// either. Both are told "devozid:not_sent": the device was busy with the program's other
// requests, nothing was sent.
//
// A connection idle for reuseWithin is let go rather than used again for a write: a device
// closes idle ones on its own time (Proxmox VE after 5 s), and a request written as it does so
// is lost. A GET that a kept connection lost before any answer came all the same goes once
// more, so a GET may go on one idle up to getReuseWithin; a write never goes again: it may have
// reached the device.
//
// Heeds of an Ask its verb, path, query, body and type, headers (any name a header may have),
// limit, timeout, total, patient and wantAsSent. Lives on the thread that made it (the GUI
// thread), as do its pool and every other asker of it.
class WipedAsker : public QObject {
    Q_OBJECT

public:
    // statusCame: the device answered with an HTTP status, also when the request failed after.
    using Answer = std::function<void(base::Result<DeviceAsker::Reply> reply, bool statusCame)>;

    WipedAsker(const DeviceAsker::Where& where, const DeviceAsker::Paces& paces, const DeviceAsker::Way& way,
               int mostLines, QObject* parent = nullptr);
    // Requests of this asker still waiting are never sent; one under way ends on its own and
    // tells nothing, and is cut when this was the pool's last asker.
    ~WipedAsker() override;

    // Sends the request; `answer` is called exactly once, on a later turn of the event loop
    // than the call, unless the asker goes first. An empty credential sends none. An Ask with
    // a body device or an unbounded answer is "invalid" here.
    void send(const DeviceAsker::Ask& ask, const QByteArray& credential, Answer answer);

    // The digest of the last certificate a connection was refused for, in an answer to this
    // asker (empty before any).
    QByteArray refusedDigest() const { return refused; }
    // Connections of its pool open now (tests).
    int linesOpen() const;
    // Milliseconds of a monotonic clock, the pool's; tests hand in their own.
    using Clock = std::function<qint64()>;
    void useClock(Clock given);
    static constexpr qint64 reuseWithin = 3000;
    static constexpr qint64 getReuseWithin = 4500;

Q_SIGNALS:
    // The DER bytes of the pinned certificate, each time a connection that showed it first
    // carried a request of this asker's.
    void showedItsCertificate(const QByteArray& der);

private:
    // Which credential a request carries.
    using Whose = std::array<size_t, 2>;
    struct Request;
    struct Line;
    struct Pool;

    DeviceAsker::Paces paces;
    std::shared_ptr<Pool> pool;
    quint64 id = 0; // among every asker of the process, never used again
    QByteArray refused;
};

} // namespace zorv::core
