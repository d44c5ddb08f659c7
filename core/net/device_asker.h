#pragma once

#include "base/result.h"
#include "core/net/network_end.h"
#include "core/net/network_share.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHostAddress;
class QIODevice;
class QNetworkReply;
class QNetworkRequest;

namespace zorv::base {
class WipedBytes;
}

namespace zorv::core {

class HttpPostLine;

// HTTP and HTTPS requests to one device: the device's certificate pin, its sign-in
// credential and fixed request rules (no redirects followed, no proxy, no cache, no cookie
// jar, HTTP/1 only, answers never packed), three clocks and two size guards over each
// reply. Answers a Reply for any HTTP status, or an Error of the fixed set below. Retries
// nothing (drivers resend when they choose), and a request that writes (POST, PUT, PATCH,
// DELETE) reaches the device at most once: the network stack cannot send it again over a new
// connection when a kept-alive one broke under it. A GET it may send again then.
//
// A request whose answer is bounded and read whole (send: no upload device, no onReply,
// a cookie or header credential, no connectTo, not oneLine) goes on a connection of
// the program's own, read by its own reader, which holds the answer's head to a limit of bytes
// as it holds the body: Qt's network stack reads a head whole, however long it runs, before it
// tells of any of it. A GET goes on a connection an earlier GET of the asker left open where
// one is idle, and a sameLine request over TLS only on one (else "line_made_anew", nothing
// sent); a write goes on a connection made for it alone. The asker keeps open as many as its
// device's card asks at once, six at most. A head longer than the limit fails with
// "bad_response" (the head is too long), an answer the reader cannot read as HTTP so too. Those
// connections run on the shared line thread and resume the device's TLS sessions under the
// sessions' rules (tls_sessions.h): every connection, kept, resumed or new, is held to the pin
// before any byte of a request goes on it (a resumed one by the certificate its session was
// made with), and carries nothing once a line of the place was refused for its certificate or
// that certificate was last shown whole a minute ago. Where none of the device's sessions is on
// offer (the first looks, and once a minute), one new connection makes a whole handshake and
// the GETs that would make more wait for its answer, then go at once, resuming the session it
// was handed (a write waits for none, nor any GET once a whole handshake failed or was handed
// no session, until an answer came with one on offer). A request found not sent ("line_made_anew"), and a GET
// whose kept connection ended before any of its answer came, go once more, on a new
// connection, with the body and credential they were asked with.
//
// Lives on the thread that made it (the GUI thread), with its replies, timers and
// handlers. Its other requests travel on the thread's shared network managers (NetworkShare) under
// the asker's trust: plain HTTP, its pin, or the system's word for its host. A pinned
// connection trusts no maker of certificates, so its handshake waits for the verdict on the
// certificate it shows, and one that does not match the pin is ended before any request is
// written on it and never kept. A reply on a kept connection shows no certificate again: the
// pin is checked on every answer's head as well before anything of it is believed. An asker
// with `oneLine` set has a network manager of its own, destroyed on the network end thread.
class DeviceAsker : public QObject {
    Q_OBJECT

public:
    struct Where {
        QUrl address; // "https" or "http" base address of the device
        bool pinned = false;
        QByteArray pin; // SHA-256 digest of the trusted certificate, 32 bytes when pinned
    };

    // Milliseconds, handed over by the driver.
    struct Paces {
        int reach = 0;    // longest wait for a request to go out; also how fresh an answer lets whenUp answer at once
        int transfer = 0; // transfer time-out when the Ask gives none
        int wait = 0;     // added to reach and the transfer time-out to make the give-up clock
    };

    // How the per-request credential travels.
    struct Way {
        enum Kind : int {
            Cookie = 0,          // Cookie: <name>=<credential>
            Header = 1,          // <name>: <credential>
            CookieAndHeader = 2, // "<cookie line>\n<header value>": Cookie and <name>
        };
        int kind = Cookie;
        QByteArray name;
    };

    struct Ask {
        QByteArray verb = "GET"; // GET, POST, PATCH, PUT or DELETE, exactly
        QString path;
        QUrlQuery query;
        QByteArray body;
        QIODevice* device = nullptr; // the body read from here (uploads); not owned, outlives the reply
        QByteArray type;             // Content-Type of the body; empty: application/octet-stream
        qint64 limit = 0;            // most answer bytes taken; 0 takes only empty answers
        int timeout = 0;             // transfer time-out in ms; below 1: the asker's transfer pace
        bool patient = false;        // never given up for not having gone out
        bool unbounded = false;      // no transfer time-out, no give-up clock, no answer limit
        qint64 readAhead = 0;        // unbounded only: the most of the answer held ahead of the reader; 0: no bound
        int total = 0;               // give-up clock in ms; below 1: reach + wait + transfer time-out
        std::function<void(QNetworkReply*)> onReply; // called with the reply as soon as it is made
        bool sameLine = false;       // only on a TLS connection that already exists
        QList<QPair<QByteArray, QByteArray>> headers; // "If-Match", "Accept" and "OData-Version" only
        QList<QByteArray> wantLowered; // answer headers wanted trimmed and lower-cased
        QList<QByteArray> wantAsSent;  // answer headers wanted trimmed only
    };

    struct Reply {
        int status = 0; // never 0 in an answer
        QByteArray body;
        QByteArray type; // Content-Type before any ";", trimmed, lower-cased
        QHash<QByteArray, QByteArray> lowered; // lower-cased name -> trimmed, lower-cased value
        QHash<QByteArray, QByteArray> asSent;  // lower-cased name -> trimmed value
        QList<QNetworkCookie> cookies;
        QByteArray reason; // at most 1024 bytes
        bool closes = false; // Connection lists "close"
        // The connection it came on, where a WipedAsker answered it (for WipedAsker::refuse); 0: none.
        quint64 cameOn = 0;
    };

    using Answer = std::function<void(base::Result<Reply>)>;
    // Milliseconds of a monotonic clock; tests hand in their own.
    using Clock = std::function<qint64()>;

    DeviceAsker(const Where& where, const Paces& paces, const Way& way, QObject* parent = nullptr);
    DeviceAsker(const Where& where, const Paces& paces, const QByteArray& cookieName,
                QObject* parent = nullptr);
    ~DeviceAsker() override;

    // Sends the request; `answer` is called exactly once, on a later turn of the event loop
    // than the call and than the reply's end, unless the asker goes first. An empty
    // credential sends none.
    void send(const Ask& ask, const QByteArray& credential, Answer answer);

    // No error at once (on the next turn) when an answer with an HTTP status came within
    // the reach pace; otherwise sends `ask` without a credential: no error for any status.
    void whenUp(const Ask& ask, std::function<void(std::optional<base::Error>)> answer);

    // Builds and starts the request: the reply (a child of a network access manager, deleted
    // when the asker goes) or the Error that stopped it before anything was sent. The reply
    // holds at most the answer's limit and a byte (an unbounded ask's readAhead) ahead of the
    // reader, from the start.
    base::Result<QNetworkReply*> sendNow(const Ask& ask, const QByteArray& credential);

    // What a finished reply failed with, or nothing when it carries an HTTP answer.
    static std::optional<base::Error> failureOf(const QNetworkReply* reply);

    // Later requests connect to this numeric address; the Host header and the TLS peer name
    // stay those of the address. False (nothing changes) for a null address, one with a
    // scope id, or one that makes no valid URL.
    bool connectTo(const QHostAddress& host);

    // The digest of the last certificate this asker refused (empty before any).
    QByteArray refusedDigest() const { return refused; }

    void useClock(Clock clock);
    // Milliseconds since an answer with an HTTP status last came; nothing before the first.
    std::optional<qint64> sinceAnswer() const;

    // At most one connection to the host (some controllers refuse a second one).
    bool oneLine = false;
    // The device takes request heads of 8 KiB: over TLS, a head of the asker's own connections
    // that holds the credential is made long enough that its socket seals it from the head
    // itself, which is zeroed once sealed, and keeps no copy of it.
    bool takesLongHeads = false;

    // Only visible ASCII: a header value or credential that cannot end a line or a header.
    static bool printable(const QByteArray& bytes);

    static base::Error timeoutError();
    static base::Error unreachableError();
    static base::Error droppedError();
    static base::Error invalidError();
    static base::Error certMismatchError();
    static base::Error certUnreadableError();
    static base::Error certUntrustedError();
    static base::Error certSignerError();

Q_SIGNALS:
    // The DER bytes of the pinned certificate, the first time a connection showed it.
    void showedItsCertificate(const QByteArray& der);

private:
    // Whether the request goes on a connection of the asker's own (see the class).
    bool ridesOwnLines(const Ask& ask) const;
    // What stops the request before anything is sent, with the headers as they are spelled.
    std::optional<base::Error> unfit(const Ask& ask, QList<QPair<QByteArray, QByteArray>>& extra) const;
    // Which try of a request on the asker's own connections this is.
    enum class Try {
        First,     // a GET may take a kept connection
        AgainNew,  // a GET whose kept connection was lost before an answer: on a new one
        Afresh,    // nothing of it was sent ("line_made_anew"): on a new one; sameLine: the only try
    };
    // Sends it on a connection of the asker's own.
    void sendOwn(const Ask& ask, const QList<QPair<QByteArray, QByteArray>>& extra, const QByteArray& credential,
                 Answer answer, Try now);
    // What a first try keeps for a second: the credential and the body, each in a buffer of
    // its own wiped when the answer came.
    struct Again {
        std::shared_ptr<base::WipedBytes> credential;
        std::shared_ptr<base::WipedBytes> body;
    };
    void ownAnswered(HttpPostLine* post, bool reused, Ask& ask, const QList<QPair<QByteArray, QByteArray>>& extra,
                     const Again& again, Answer& answer, Try now, base::Result<Reply> result);
    // A GET that waits to resume the session a whole handshake under way is to hand out.
    struct Parked {
        Ask ask;
        QList<QPair<QByteArray, QByteArray>> extra;
        Again kept; // its credential, in a buffer of its own
        Answer answer;
        Try now = Try::First;
        qint64 since = 0; // the asker's clock when it was asked
    };
    // Whether a GET about to go on a new TLS connection waits for the one under way instead:
    // none of the device's sessions is on offer and a connection of the asker's is making a
    // whole handshake, whose session it is then to resume.
    bool parks(const Ask& ask, Try now) const;
    bool tlsPlace() const;
    QString sessionPlace() const;
    // Sends the GETs that waited, once the whole handshake's request was answered.
    void sendParked();

    // What a reply under way keeps for its end (in a Kept child of the reply).
    struct Waiting {
        Ask ask;
        Answer answer;
        QByteArray body; // what was taken out of the reply as it came
    };

    // Builds and starts the request, its reply holding `window` bytes of the answer at most
    // ahead of the reader (0: no bound).
    base::Result<QNetworkReply*> begin(const Ask& ask, const QByteArray& credential, qint64 window);
    void watch(QNetworkReply* reply, const Ask& ask, int transferInUse);
    void finish(QNetworkReply* reply, Waiting& waiting);
    // Takes what came out of the reply into the waiting body, counting it against the limit.
    static void takeIn(QNetworkReply* reply, Waiting& waiting);
    // For a pinned HTTPS asker: whether the reply's connection shows the pinned certificate;
    // otherwise marks it refused and aborts it. Tells of the certificate the first time.
    bool heldToPin(QNetworkReply* reply);
    // Marks the reply refused for this certificate.
    void refuse(QNetworkReply* reply, const NetworkShare::Refusal& refusal);
    // How its connections are let in: plain, by its pin, or by the system's word for its host.
    QByteArray trust() const;
    // Starts the request on the asker's own manager (oneLine) or the shared ones, its reply
    // holding `window` bytes of the answer at most ahead of the reader from the start (0: no bound).
    QNetworkReply* start(const QNetworkRequest& request, const QByteArray& verb, QIODevice* body, qint64 window);

    Where where;
    Paces paces;
    Way way;
    QString connectHost;
    bool tls = false;
    QByteArray refused;
    bool certificateShown = false;
    Clock clock;
    std::optional<qint64> lastAnswer; // clock time of the last answer with an HTTP status
    QList<QPointer<QNetworkReply>> replies; // those it started; deleted when it goes
    qsizetype repliesKept = 0;              // how many were alive at the last tidying
    NetworkAccess own;                      // oneLine only: made on first use
    NetworkShare::Hold shared;              // otherwise: the thread's share, from the first request
    QList<QPointer<HttpPostLine>> ownLines; // own connections carrying a request, or kept open for a GET
    QList<QPointer<HttpPostLine>> idle;     // those kept open, the one left last at the end
    // A new TLS connection of its own that offered no session, until its request was answered;
    // and the GETs waiting for it.
    QPointer<HttpPostLine> makingWhole;
    std::vector<Parked> parked;
    // Whether GETs wait for a whole handshake: false once one failed or was handed no session,
    // until an answer came with a session of the device's on offer.
    bool sessionsOffered = true;
    bool releasing = false;      // the waiting GETs are being sent
};

} // namespace zorv::core
