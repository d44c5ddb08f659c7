#pragma once

#include "core/net/network_end.h"
#include "core/net/tls_verdicts.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QIODevice;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

namespace zorv::core {

// Has the connections that carry the request closed a few seconds after the last request to
// that scheme, host and port ended, in place of Qt's two minutes: many devices' web servers take
// a few connections, some only one at a time, and a connection kept idle (or one the network
// stack opened for a request that another connection then took) locks every other client out.
void closeWhenIdle(QNetworkRequest& request);

// The network access managers that carry the device requests of one thread (the GUI thread's
// askers and probes): one for every few dozen lines, in place of a manager, and so a network
// thread started and stopped, for each asker and each probe.
//
// Every manager follows no redirect by itself and uses no proxy; the rest of a request's rules
// (no cookies, no cache, HTTP/1, its own TLS configuration) travel with the request. A manager
// keeps its connections and hands a kept connection to the next request to the same scheme,
// host and port, and a TLS connection that is reused shows no certificate and raises no TLS
// error again. So each request names its trust: how its connection's certificate was judged
// (none for plain HTTP, the pin, the system's word for a host, or anything at all). On one
// manager a line (scheme, host, port) carries requests of one trust only; a request of another
// trust goes to another manager, so it never rides a connection that was let in under other
// rules. A line's trust is forgotten once no request of it is left and its connections have
// surely been closed by the manager's idle limit (two minutes).
//
// The managers (each with the network thread it runs) live while the share is in use: while a
// user holds it (an asker, a probe under way) or a reply of it is alive. Once neither is left,
// they end (on the network end thread) with their kept connections, and the lines' trusts and
// the refusals are forgotten with them: a wall that ends leaves no manager and no thread behind,
// and the next user starts afresh. The share itself lives as long as its thread: the
// application's thread's ends among the application object's exit routines, before the network
// end thread; any other thread's ends with the thread. One thread only.
class NetworkShare : public QObject {
public:
    // One user's hold on a share, from hold() until it goes; an empty one holds nothing.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

        explicit operator bool() const { return !share.isNull(); }
        NetworkShare* operator->() const { return share.data(); }

    private:
        friend class NetworkShare;
        explicit Hold(NetworkShare* held);
        void letGo();

        QPointer<NetworkShare> share;
    };

    // A manager takes a new line while it carries fewer than this many: a manager's network
    // thread watches all of its lines' connections at every wake-up, so a few dozen lines
    // each keep both the threads and that watching small (one manager per line, or a handful
    // for thousands, each cost more). A new manager is made when every one carries its share,
    // or already carries a request's line under another trust.
    static constexpr int linesPerManager = 32;

    // Milliseconds of a monotonic clock; an empty one is the steady clock (tests hand in theirs).
    using Clock = std::function<qint64()>;

    explicit NetworkShare(Clock clock = {}, QObject* parent = nullptr);
    ~NetworkShare() override;

    // The share of the calling thread, made on first use.
    static NetworkShare& ofThisThread();

    // The trust words of the requests: a plain request's, a pinned request's, one judged by
    // the system for a host name, and one that takes any certificate.
    static QByteArray plainTrust();
    static QByteArray pinTrust(const QByteArray& pin);
    static QByteArray systemTrust(const QString& verifiedName);
    static QByteArray anyTrust();

    // A hold for a user that sends requests through the share now and then: the managers stay
    // between its requests for as long as it holds the share.
    Hold hold();

    // Starts the request on the manager that carries its line under `trust`; the reply is a
    // child of that manager. The caller deletes its replies when it goes.
    QNetworkReply* get(const QNetworkRequest& request, const QByteArray& trust);
    QNetworkReply* send(const QNetworkRequest& request, const QByteArray& verb, QIODevice* body,
                        const QByteArray& trust);

    // The last certificate refused on a line under a trust, on any manager of the thread (or an
    // asker's own): the verdict and the certificate's digest. Requests that waited for the
    // refused connection fail with its handshake and hear no verdict of their own: they take
    // this one. Forgotten once a connection of that line and trust is let in.
    struct Refusal {
        Verdict verdict = Verdict::Mismatch;
        QByteArray digest;
    };
    void noteRefusal(const QUrl& url, const QByteArray& trust, const Refusal& refusal);
    void noteLetIn(const QUrl& url, const QByteArray& trust);
    std::optional<Refusal> refusalOn(const QUrl& url, const QByteArray& trust) const;

    // How many managers there are, and how many lines under a trust each carries (tests).
    int managers() const { return int(access.size()); }
    int linesOf(int manager) const;
    // How many managers this thread's share has now (none when it has no share).
    static int managersOfThisThread();

private:
    struct Line {
        int manager = 0;
        QByteArray trust;
        int replies = 0;         // replies alive on it
        qint64 idleSince = 0;    // when the last one went
    };

    int managerFor(const QString& line, const QByteArray& trust);
    void held(QNetworkReply* reply, const QString& line, int manager);
    void forgetIdle();
    bool forgettable(const Line& line) const;
    // Once the last reply went: the managers end after the current event, when still nothing
    // uses them then. Once the last hold went: at once, when no reply is left.
    void endWhenUnused();
    void endIfUnused();

    Clock clock;
    qint64 sweptAt;
    QHash<QString, QList<Line>> lines; // by "scheme://host:port"
    QHash<QString, Refusal> refusals;  // by line and trust
    int holds = 0;
    int repliesAlive = 0;
    bool endPosted = false;
    std::vector<NetworkAccess> access; // last: their replies go first
};

} // namespace zorv::core
