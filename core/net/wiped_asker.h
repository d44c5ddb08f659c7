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
// guests of one Proxmox VE host share their host's): up to `mostLines` of them (the largest any of
// its askers asks for) are open at once. One rule shares them: they go among the credentials with
// requests waiting or under way now, each its fair share (the pool's connections over the number of
// those credentials); a free connection goes to the credential with the fewest of them under way,
// and within it to the request that has waited longest, a quicker asker's (below) counted as if it
// had waited aheadBy longer than a less quick one's and an asker's each request under way as
// aheadBy less, so that no request waits behind newer ones of its credential by more than a few
// aheadBy; each asker's reads go in the order it sent them, as do its writes. An idle connection of
// another credential is let go for a read only where that read would otherwise wait much longer
// than a handshake costs: at once where the read's credential holds none, else once the other's
// connection stood idle settledAfter, where it has more requests waiting than connections or (after
// handOverAfter) holds only busy ones while the other has none under way; the other having nothing
// waiting, or holding more than its share while the read's own holds less than its share and not
// merely one less than the other; after takeTurnAfter without a connection, from a credential
// holding any while it waits too. A credential with nothing waiting or under way holds no share,
// whatever it held before, and an asker that is gone holds nothing. Choosing the next request costs
// as much as the askers with requests waiting, never the requests waiting.
//
// A connection carries the requests of one credential in its whole life: HTTP/1.1 cannot tell
// a copy of an answer the device (or a proxy before it) sent late, however late, from the next
// answer, so whatever a device sends out of turn reaches no other user's request. A GET goes on
// the idle connection of its own credential idle longest.
// An asker is quick once two of its requests in a row carrying a credential were answered within
// slowAfter of going (a sign-in may be answered at once while every request about the guest hangs);
// slow once one took longer or ended unanswered, or while one under way has held its connection
// that long, until two are quick again; new until either. From the first request a read of an asker
// never heard waits while its credential's reads of askers not known quick hold all but one of the
// pool's connections or its share (a token whose guests hang cannot take the host before any is
// known slow), and while an asker quicker than another asked within presentFor, the reads of the
// less quick hold all but one of the pool's connections at most (all but one for each other
// credential with such an asker, up to half the pool), and of their credential's share
// all but one when the quicker one is their credential's, else the share: a guest whose answers
// come late, or never, leaves room for the guests the host answers at once, of its own token and of
// others, and a guest not yet answered goes before its token's slow ones.
// The connections run on the shared line thread and resume the host's TLS session where it
// offers one, and carry nothing once the whole handshake they are judged by is past the
// sessions' bound. The pool ends with its last asker, and its connections are cut with it.
//
// A write (any verb but GET) goes on a connection made for it alone, which asks the device to
// close it after the answer and carries nothing after it: an answer told to a write is its
// own, never one the device sent late to an earlier request. A write waits behind no read: it
// takes an idle connection's room, or goes on one beside the pool's `mostLines` (as many again
// at most). A GET may go on a kept connection
// idle up to getReuseWithin (a device closes idle ones on its own time, Proxmox VE after 5 s):
// one that the connection lost before any answer came goes once more on another, and when its
// clock then leaves it too little room it is told what its first try got. A write never goes
// again: it may have reached the device.
//
// Time spent waiting for a free connection counts against a request's give-up clock (unless it
// is patient): a request still waiting when its clock ends is given up there, and one handed a
// connection with less of its clock left than a quarter of it for the answer (and as much
// again, or the connect time where shorter, for a new connection's handshake) is not sent
// either. Both are told "devozid:not_sent": the device was busy with the program's other
// requests, nothing was sent.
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

    // The answer, told to a request of this asker's, was refused as not the request's own
    // (another guest's, or one told before): the connection it came on runs behind its
    // requests and is let go at once. A GET under way on it by then goes once more on another.
    void refuse(const DeviceAsker::Reply& reply);

    // The digest of the last certificate a connection was refused for, in an answer to this
    // asker (empty before any).
    QByteArray refusedDigest() const { return refused; }
    // Connections of its pool open now (tests).
    int linesOpen() const;
    // Of them, those carrying a write now: beside the pool's size, as many again at most (tests).
    int linesOfWrites() const;
    // Connections of its pool carrying requests of askers sent while a quicker one asked of
    // late: all but one at most (tests).
    int linesOfSlowOnes() const;
    // Connections of its pool that carry, or were made for, requests of this credential (tests).
    int linesOf(const QByteArray& credential) const;
    // Requests of this asker under way now (tests).
    int underWay() const;
    // Milliseconds of a monotonic clock, the pool's; tests hand in their own.
    using Clock = std::function<qint64()>;
    void useClock(Clock given);
    static constexpr qint64 getReuseWithin = 4500;
    static constexpr qint64 slowAfter = 3000;
    static constexpr qint64 presentFor = 30000;
    // How much sooner a quicker asker's request goes than a less quick one's that waited as long.
    static constexpr qint64 aheadBy = 1000;
    // How long a request of a credential whose connections are all busy waits for one of them
    // before another credential's idle one is let go for it.
    static constexpr qint64 handOverAfter = 250;
    // How long another credential's connection stands idle before it may be let go for a
    // credential holding connections of its own.
    static constexpr qint64 settledAfter = 1000;
    // How long a credential with requests waiting goes without a connection before one is let go
    // for it of a credential that has requests waiting too.
    static constexpr qint64 takeTurnAfter = 2000;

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
