#include "core/net/device_asker.h"

#include "base/wipe.h"

#include "core/net/answer_soon.h"
#include "core/net/answer_taking.h"
#include "core/net/device_asker_clocks.h"
#include "core/net/device_asker_kept.h"
#include "core/net/device_asker_marks.h"
#include "core/net/device_asker_once.h"
#include "core/net/http_post_line.h"
#include "core/net/network_share.h"
#include "core/net/peer_certificate.h"
#include "core/net/tls_checks.h"
#include "core/net/tls_sessions.h"
#include "core/net/tls_verdicts.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QHttp1Configuration>
#endif

#include <algorithm>
#include <limits>
#include <utility>

namespace zorv::core {

namespace {

using namespace marks;

bool knownVerb(const QByteArray& verb)
{
    return verb == "GET" || verb == "POST" || verb == "PATCH" || verb == "PUT" || verb == "DELETE";
}

// The one spelling each allowed extra header is sent with, or empty for any other name.
QByteArray allowedHeader(const QByteArray& name)
{
    for (const char* allowed : {"If-Match", "Accept", "OData-Version"}) {
        if (name.compare(allowed, Qt::CaseInsensitive) == 0)
            return allowed;
    }
    return {};
}

// The most of an answer a reply holds before the asker takes it out. An answer whose limit is
// within it keeps a buffer of its limit, as before the asker took answers out as they came: with
// a smaller buffer the web console of a controller that ends each answer by closing (HTTP/1.0)
// mostly never opened in the program, while a buffer of the limit opens it every time.
constexpr qint64 takenWindow = 4194304;

qint64 steadyMilliseconds()
{
    static QElapsedTimer since = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return since.elapsed();
}

} // namespace

DeviceAsker::DeviceAsker(const Where& where, const Paces& paces, const Way& way, QObject* parent)
    : QObject(parent), where(where), paces(paces), way(way), tls(tlsReady()),
      clock(steadyMilliseconds)
{
}

DeviceAsker::DeviceAsker(const Where& where, const Paces& paces, const QByteArray& cookieName,
                         QObject* parent)
    : DeviceAsker(where, paces, Way{Way::Cookie, cookieName}, parent)
{
}

DeviceAsker::~DeviceAsker()
{
    // Its own connections go first: none may tell a half-destroyed asker of its end.
    for (const QPointer<HttpPostLine>& line : std::exchange(ownLines, {})) {
        if (!line)
            continue;
        disconnect(line, nullptr, this, nullptr);
        delete line.data();
    }
    idle.clear();
    // Replies under way end here; none of their signals may reach a half-destroyed asker.
    for (const QPointer<QNetworkReply>& reply : std::exchange(replies, {})) {
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        delete reply.data();
    }
}

QNetworkReply* DeviceAsker::start(const QNetworkRequest& request, const QByteArray& verb, QIODevice* body,
                                  qint64 window)
{
    QNetworkReply* reply = nullptr;
    if (oneLine) {
        if (!own) {
            own = makeNetworkAccess();
            own->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
            own->setProxy(QNetworkProxy::NoProxy);
        }
        reply = startWithin(window, [&] {
            return verb == "GET" ? own->get(request) : own->sendCustomRequest(request, verb, body);
        });
    } else {
        if (!shared)
            shared = NetworkShare::ofThisThread().hold();
        reply = startWithin(window, [&] {
            return verb == "GET" ? shared->get(request, trust()) : shared->send(request, verb, body, trust());
        });
    }
    if (replies.size() > 2 * repliesKept + 16) {
        replies.removeIf([](const QPointer<QNetworkReply>& gone) { return gone.isNull(); });
        repliesKept = replies.size();
    }
    replies.append(reply);
    return reply;
}

void DeviceAsker::useClock(Clock own)
{
    clock = std::move(own);
}

std::optional<qint64> DeviceAsker::sinceAnswer() const
{
    if (!lastAnswer)
        return std::nullopt;
    return clock() - *lastAnswer;
}

base::Result<QNetworkReply*> DeviceAsker::sendNow(const Ask& ask, const QByteArray& credential)
{
    // The answer is read when the reply ends: the reply holds all of it.
    const qint64 whole = ask.limit < std::numeric_limits<qint64>::max() ? ask.limit + 1 : ask.limit;
    return begin(ask, credential, ask.unbounded ? ask.readAhead : whole);
}

std::optional<base::Error> DeviceAsker::unfit(const Ask& ask, QList<QPair<QByteArray, QByteArray>>& extra) const
{
    if (!knownVerb(ask.verb))
        return invalidError();
    for (const auto& [name, value] : ask.headers) {
        const QByteArray spelled = allowedHeader(name);
        if (spelled.isEmpty() || !printable(value))
            return invalidError();
        extra.append({spelled, value});
    }
    if (wantsTls(tls, where.address))
        return tlsDamaged();
    if (where.address.scheme() == QLatin1String("https") && where.pinned && where.pin.size() != 32)
        return certUnreadableError();
    return std::nullopt;
}

base::Result<QNetworkReply*> DeviceAsker::begin(const Ask& ask, const QByteArray& credential, qint64 window)
{
    QList<QPair<QByteArray, QByteArray>> extra;
    if (std::optional<base::Error> stop = unfit(ask, extra))
        return std::move(*stop);
    const bool https = where.address.scheme() == QLatin1String("https");

    QUrl url = where.address;
    url.setPath(ask.path, QUrl::TolerantMode);
    url.setQuery(ask.query);
    if (!connectHost.isEmpty())
        url.setHost(connectHost, QUrl::StrictMode);
    QNetworkRequest request(url);
    if (!connectHost.isEmpty()) {
        request.setRawHeader("Host",
                             where.address.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1());
        request.setPeerVerifyName(where.address.host(QUrl::FullyDecoded));
    }
    const int transferInUse = ask.timeout > 0 ? ask.timeout : paces.transfer;
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    closeWhenIdle(request);
    if (https && where.pinned)
        request.setSslConfiguration(pinnedOnly(QSslConfiguration::defaultConfiguration()));
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (oneLine) {
        QHttp1Configuration one;
        one.setNumberOfConnectionsPerHost(1);
        request.setHttp1Configuration(one);
    }
#endif
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto& [name, value] : extra)
        request.setRawHeader(name, value);
    // A credential goes into a header line: a control byte in it would end that line and
    // start another, so it is refused before anything is sent, whichever way it travels.
    // The values that carry it are the request's own (the caller's stay the caller's), shared
    // by the request and every copy the network stack makes of it, and zeroed in place once
    // the reply that holds them is gone.
    QList<QByteArray> carriers;
    if (!credential.isEmpty()) {
        if (way.kind != Way::CookieAndHeader && !printable(credential))
            return invalidError();
        switch (way.kind) {
        case Way::Cookie:
            carriers.append(way.name + '=' + credential);
            request.setRawHeader("Cookie", carriers.last());
            break;
        case Way::Header:
            carriers.append(QByteArray(credential.constData(), credential.size()));
            request.setRawHeader(way.name, carriers.last());
            break;
        default: {
            const qsizetype cut = credential.indexOf('\n');
            const QByteArray cookie = cut < 0 ? QByteArray() : credential.left(cut);
            const QByteArray value = cut < 0 ? QByteArray() : credential.mid(cut + 1);
            carriers << cookie << value;
            if (cookie.isEmpty() || value.isEmpty() || !printable(cookie) || !printable(value)) {
                for (const QByteArray& carrier : carriers)
                    base::wipeHandedOver(carrier);
                return invalidError();
            }
            request.setRawHeader("Cookie", cookie);
            request.setRawHeader(way.name, value);
            break;
        }
        }
    }

    // Every request but GET reads its body from a device that cannot be rewound: when a
    // kept-alive connection breaks under it, the network stack cannot send it a second time
    // over a new one (it would, up to three times, with a body it can rewind or none at all).
    QNetworkReply* reply = nullptr;
    if (ask.verb == "GET") {
        reply = start(request, ask.verb, nullptr, window);
    } else {
        if (ask.verb != "DELETE") {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              ask.type.isEmpty() ? QByteArray("application/octet-stream") : ask.type);
        }
        auto* body = ask.device ? new detail::SentOnce(ask.device, this)
                                : new detail::SentOnce(ask.body, this);
        // Always with its length, an empty body's too: without one the network stack reads the
        // body in first and starts the request a turn later still, after the read buffer that
        // bounds its answer was handed on.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        reply = start(request, ask.verb, body, window);
        connect(reply, &QObject::destroyed, body, &QObject::deleteLater);
    }
    if (!carriers.isEmpty()) {
        connect(reply, &QObject::destroyed, reply, [carriers] {
            for (const QByteArray& carrier : carriers)
                base::wipeHandedOver(carrier);
        });
    }
    watch(reply, ask, transferInUse);
    return reply;
}

// What watches a started request: when it counts as gone out, its clocks, the certificate
// checks and the size and packing guards.
void DeviceAsker::watch(QNetworkReply* reply, const Ask& ask, int transferInUse)
{
    // Only a request whose body has bytes to go out can tell that it went out, apart from
    // GET: the stack says nothing of an empty body, nor of a body read from a device.
    const bool withBody = ask.verb == "POST" || ask.verb == "PATCH" || ask.verb == "PUT";
    const bool says = ask.device ? false : (withBody ? !ask.body.isEmpty() : ask.verb == "GET");
    reply->setProperty(saysWhenOut, says);
    // A kept connection says nothing of its certificate again: every answer's head is held to
    // the pin before anything else hears of it.
    if (where.pinned && where.address.scheme() == QLatin1String("https"))
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { (void)heldToPin(reply); });
    const bool bounded = !ask.unbounded;
    const qint64 limit = ask.limit;

    const bool early = says && !ask.patient && ask.verb != "PATCH" && ask.verb != "PUT" && ask.verb != "DELETE";
    const qint64 total = ask.total > 0 ? ask.total : qint64(paces.reach) + paces.wait + transferInUse;
    detail::RequestClocks* clocks = nullptr;
    if (early || bounded)
        clocks = new detail::RequestClocks(reply, early ? paces.reach : -1, bounded ? total : -1,
                                           bounded ? transferInUse : -1);

    if (says)
        connect(reply, &QNetworkReply::requestSent, reply, [reply] { reply->setProperty(wentOut, true); });
    // A body tells it has gone out by its progress; the stack also reports a progress when
    // it ends a reply, which says nothing.
    connect(reply, &QNetworkReply::uploadProgress, reply, [reply, says, clocks](qint64 sent, qint64 all) {
        if (says && all > 0 && sent == all && reply->error() == QNetworkReply::NoError)
            reply->setProperty(wentOut, true);
        if (clocks)
            clocks->moved();
    });
    if (clocks)
        connect(reply, &QNetworkReply::downloadProgress, clocks, &detail::RequestClocks::moved);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, says, bounded, limit] {
        if (says)
            reply->setProperty(wentOut, true);
        if (!bounded)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            reply->setProperty(tooMuch, true);
            reply->abort();
            return;
        }
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity") {
            reply->setProperty(packed, true);
            reply->abort();
        }
    });
    if (bounded) {
        connect(reply, &QNetworkReply::readyRead, reply, [reply, limit] {
            if (reply->bytesAvailable() > limit) {
                reply->setProperty(tooMuch, true);
                reply->abort();
            }
        });
    }

    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError>& errors) {
        // The handshake waits for this verdict: nothing of the request has gone out yet.
        const Verdict verdict = connectionVerdict(reply->sslConfiguration(), errors, where.pinned, where.pin);
        if (verdict == Verdict::Pinned) {
            reply->ignoreSslErrors(errors);
            return;
        }
        refuse(reply, {verdict, peerCertificateDigest(reply->sslConfiguration())});
        NetworkShare::ofThisThread().noteRefusal(reply->request().url(), trust(), {verdict, refused});
    });
    // A request that waited for a connection whose certificate was refused fails with its
    // handshake without a verdict of its own.
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply](QNetworkReply::NetworkError error) {
        if (error != QNetworkReply::SslHandshakeFailedError || !reply->property(certificate).toByteArray().isEmpty())
            return;
        if (const auto refusal = NetworkShare::ofThisThread().refusalOn(reply->request().url(), trust()))
            refuse(reply, *refusal);
    });
    const bool sameLine = ask.sameLine;
    connect(reply, &QNetworkReply::encrypted, this, [this, reply, sameLine] {
        reply->setProperty(saysWhenOut, false);
        if (where.pinned && !heldToPin(reply))
            return;
        NetworkShare::ofThisThread().noteLetIn(reply->request().url(), trust());
        if (sameLine) {
            reply->setProperty(gaveUp, QByteArray("lineMadeAnew"));
            reply->abort();
        }
    });
}

bool DeviceAsker::heldToPin(QNetworkReply* reply)
{
    // A device that closes the connection as soon as it answered may leave the answer telling of
    // no certificate: the connection is gone before its certificate was copied over. That is no
    // other certificate: a pinned request's line rides only connections of its own trust, each
    // held to the pin in its handshake.
    const QSslConfiguration configuration = reply->sslConfiguration();
    const QByteArray digest = peerCertificateDigest(configuration);
    if (digest.isEmpty())
        return true;
    if (digest != where.pin) {
        refuse(reply, {Verdict::Mismatch, digest});
        NetworkShare::ofThisThread().noteRefusal(reply->request().url(), trust(), {Verdict::Mismatch, digest});
        reply->abort();
        return false;
    }
    if (!certificateShown) {
        certificateShown = true;
        Q_EMIT showedItsCertificate(configuration.peerCertificate().toDer());
    }
    return true;
}

void DeviceAsker::refuse(QNetworkReply* reply, const NetworkShare::Refusal& refusal)
{
    refused = refusal.digest;
    // The place's lines may resume a session made with the certificate this one replaced.
    // Named as the lines name it: a pin is one only as a whole digest.
    tls::forgetPlace(tls::sessionPlace(where.address.host(QUrl::FullyDecoded), quint16(where.address.port(443)),
                                       where.pinned && where.pin.size() == 32, where.pin));
    const char* why = refusal.verdict == Verdict::Signer     ? "cert_signer"
                      : refusal.verdict == Verdict::Mismatch ? "cert_mismatch"
                                                             : "cert_invalid";
    reply->setProperty(certificate, QByteArray(why));
}

QByteArray DeviceAsker::trust() const
{
    if (where.address.scheme() != QLatin1String("https"))
        return NetworkShare::plainTrust();
    return where.pinned ? NetworkShare::pinTrust(where.pin)
                        : NetworkShare::systemTrust(where.address.host(QUrl::FullyDecoded));
}

void DeviceAsker::send(const Ask& ask, const QByteArray& credential, Answer answer)
{
    if (ridesOwnLines(ask)) {
        QList<QPair<QByteArray, QByteArray>> extra;
        std::optional<base::Error> stop = unfit(ask, extra);
        if (!stop && !credential.isEmpty() && !printable(credential))
            stop = invalidError();
        if (stop) {
            answerSoon(this, [answer = std::move(answer), error = std::move(*stop)] { answer(error); });
            return;
        }
        sendOwn(ask, extra, credential, std::move(answer), Try::First);
        return;
    }
    // The answer is taken out as it comes and counted here: what the reply holds stays a small
    // window, so the network stack reads no further ahead of the count than that.
    base::Result<QNetworkReply*> made =
        begin(ask, credential, ask.unbounded ? ask.readAhead : std::min<qint64>(ask.limit + 1, takenWindow));
    if (!made.ok()) {
        answerSoon(this, [answer = std::move(answer), error = made.takeError()] { answer(error); });
        return;
    }
    QNetworkReply* reply = made.value();
    if (ask.onReply)
        ask.onReply(reply);
    // The body went into the request's own copy: one kept here would share the caller's and
    // keep its wipe from it (a sign-in's body holds a password).
    Ask held = ask;
    held.body = QByteArray();
    auto* kept = new detail::Kept<Waiting>(Waiting{std::move(held), std::move(answer), {}}, reply);
    if (!ask.unbounded)
        connect(reply, &QNetworkReply::readyRead, kept, [reply, kept] { takeIn(reply, kept->value); });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, kept] { finish(reply, kept->value); });
}

void DeviceAsker::whenUp(const Ask& ask, std::function<void(std::optional<base::Error>)> answer)
{
    if (lastAnswer && clock() - *lastAnswer <= paces.reach) {
        answerSoon(this, [answer = std::move(answer)] { answer(std::nullopt); });
        return;
    }
    send(ask, {}, [answer = std::move(answer)](base::Result<Reply> result) {
        answer(result.ok() ? std::nullopt : std::optional<base::Error>(result.takeError()));
    });
}

bool DeviceAsker::connectTo(const QHostAddress& host)
{
    if (host.isNull() || !host.scopeId().isEmpty())
        return false;
    const QString text = host.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + host.toString() + u']'
        : host.toString();
    QUrl probe = where.address;
    probe.setHost(text, QUrl::StrictMode);
    if (!probe.isValid() || QHostAddress(probe.host()) != host)
        return false;
    connectHost = text;
    return true;
}

} // namespace zorv::core
