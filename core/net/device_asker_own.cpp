// The asker's requests on connections of the program's own: each answer read by the program's
// reader, its head held to a limit of bytes as its body is.
#include "core/net/device_asker.h"

#include "base/wiped_bytes.h"

#include "core/net/answer_soon.h"
#include "core/net/device_asker_once.h"
#include "core/net/http_post_line.h"
#include "core/net/tls_sessions.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace zorv::core {

namespace {

// Connections an asker keeps open for its next GETs at most: as many as a device's card asks
// at once (a PiKVM's snapshot beside its five looks), as the network stack kept for a host.
constexpr qsizetype mostIdle = 6;

bool certificateRefusal(const base::Error& error)
{
    return error.is("cert_mismatch") || error.is("cert_invalid");
}

int clamped(qint64 ms)
{
    return int(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max()));
}

} // namespace

bool DeviceAsker::ridesOwnLines(const Ask& ask) const
{
    return !ask.unbounded && !ask.device && !ask.onReply && !oneLine && connectHost.isEmpty()
        && (way.kind == Way::Cookie || way.kind == Way::Header);
}

void DeviceAsker::sendOwn(const Ask& ask, const QList<QPair<QByteArray, QByteArray>>& extra,
                          const QByteArray& credential, Answer answer, Try now)
{
    const int transferInUse = ask.timeout > 0 ? ask.timeout : paces.transfer;
    const int total = clamped(ask.total > 0 ? qint64(ask.total) : qint64(paces.reach) + paces.wait + transferInUse);
    const bool withBody = ask.verb == "POST" || ask.verb == "PATCH" || ask.verb == "PUT";
    const bool get = ask.verb == "GET";
    // Only a request that can tell it went out is given up early for not having gone: while
    // its connection is not made within the reach pace.
    const bool says = withBody ? !ask.body.isEmpty() : get;
    const bool early = says && !ask.patient && ask.verb != "PATCH" && ask.verb != "PUT" && ask.verb != "DELETE";

    // A request for the same line goes only on a TLS connection already open (over plain HTTP,
    // on any).
    const bool sameLine = ask.sameLine && where.address.scheme() == QLatin1String("https");
    HttpPostLine* post = nullptr;
    if ((get || sameLine) && now == Try::First) {
        while (!idle.isEmpty() && !post) {
            QPointer<HttpPostLine> kept = idle.takeLast();
            if (kept && kept->keptOpen())
                post = kept;
            else if (kept)
                kept->deleteLater();
        }
    }
    if (!post && sameLine) {
        answerSoon(this, [answer = std::move(answer)] {
            answer(base::Error("line_made_anew", "The device closed the connection this was to go on, so it was not sent"));
        });
        return;
    }
    if (!post && parks(ask, now)) {
        Parked waiting{ask, extra, {}, std::move(answer), now, clock()};
        waiting.ask.body = QByteArray();
        if (!credential.isEmpty()) {
            waiting.kept.credential = std::make_shared<base::WipedBytes>(credential.size());
            waiting.kept.credential->append(credential);
        }
        parked.push_back(std::move(waiting));
        return;
    }
    const bool whole = !post && tlsPlace() && tls::offerFor(sessionPlace()).session.isEmpty();
    if (!post) {
        post = new HttpPostLine(where, {early ? clamped(paces.reach) : total, clamped(transferInUse), total}, way, this);
        if (whole && get)
            makingWhole = post;
        connect(post, &HttpPostLine::showedItsCertificate, this, [this](const QByteArray& der) {
            if (!certificateShown) {
                certificateShown = true;
                Q_EMIT showedItsCertificate(der);
            }
        });
        // A kept connection the device closed, or that carried bytes no request waited for.
        connect(post, &HttpPostLine::keptLineLost, this, [this, post] {
            if (idle.removeAll(post) > 0)
                post->deleteLater();
        });
        ownLines.removeIf([](const QPointer<HttpPostLine>& gone) { return gone.isNull(); });
        ownLines.append(post);
    }

    HttpPostLine::Post sent;
    sent.verb = ask.verb;
    sent.path = ask.path;
    sent.query = ask.query;
    sent.type = ask.type;
    sent.limit = ask.limit;
    sent.headers = extra;
    // A DELETE tells the length of its empty body, as the network stack's do.
    if (ask.verb == "DELETE")
        sent.headers.append(QPair<QByteArray, QByteArray>("Content-Length", "0"));
    sent.keep = get;
    sent.wantAsSent = ask.wantAsSent + ask.wantLowered;
    sent.quiet = clamped(transferInUse);
    sent.total = total;
    // A body may hold a password: its pieces are zeroed once written.
    sent.secret = true;
    // On the shared line thread, resuming the device's TLS session where it offers one: a
    // resumed connection is judged by the certificate its session's whole handshake showed,
    // and the sessions' rules bound how long that may be.
    sent.sharedLine = true;
    // A head holding the credential is lent to the TLS socket whole, where the device takes
    // heads that long: the socket then keeps no copy of it.
    sent.headLentWhole = takesLongHeads && where.address.scheme() == QLatin1String("https");
    // The body is read from a copy of its own, wiped when the answer came.
    detail::SentOnce* body = withBody ? new detail::SentOnce(ask.body, post) : nullptr;
    sent.body = body;
    // The body went into its own copy: one kept here would share the caller's and keep its
    // wipe from it.
    Ask held = ask;
    held.body = QByteArray();
    // Kept for a second try only, each in a buffer of its own wiped when the answer came: the
    // caller's stay its own.
    const auto keptCopy = [](const QByteArray& bytes) {
        auto copy = std::make_shared<base::WipedBytes>(bytes.size());
        copy->append(bytes);
        return copy;
    };
    Again again;
    if (now == Try::First && !sameLine) {
        if (!credential.isEmpty())
            again.credential = keptCopy(credential);
        if (withBody && !ask.body.isEmpty())
            again.body = keptCopy(ask.body);
    }
    const bool reused = post->keptOpen();
    post->send(sent, credential,
               [this, post, reused, body, held = std::move(held), extra, again = std::move(again),
                answer = std::move(answer), now = sameLine ? Try::Afresh : now](base::Result<Reply> result) mutable {
                   delete body;
                   ownAnswered(post, reused, held, extra, again, answer, now, std::move(result));
               });
}

void DeviceAsker::ownAnswered(HttpPostLine* post, bool reused, Ask& ask,
                              const QList<QPair<QByteArray, QByteArray>>& extra, const Again& again,
                              Answer& answer, Try now, base::Result<Reply> result)
{
    // Once more, on a new connection: nothing of it was sent (its connection was to carry
    // nothing more), or a GET's kept connection ended under it before any answer came (the
    // device closed it idle, or went away).
    // The whole handshake's session is kept by now, where the device hands one out: the GETs
    // that waited for it go, after this answer.
    // Waiting helps only while the device hands out sessions and answers: after a whole
    // handshake that failed or was handed none, no GET waits again until an answer came with a
    // session of the device's on offer.
    const bool madeWhole = makingWhole && makingWhole == post;
    if (madeWhole) {
        makingWhole = nullptr;
        sessionsOffered = result.ok() && !tls::offerFor(sessionPlace()).session.isEmpty();
        answerSoon(this, [this] { sendParked(); });
    } else if (!sessionsOffered && result.ok() && tlsPlace()) {
        sessionsOffered = !tls::offerFor(sessionPlace()).session.isEmpty();
    }
    const bool afresh = !result.ok() && result.error().is("line_made_anew");
    const bool lost = !result.ok() && reused && ask.verb == "GET" && post->answerStatus() == 0
        && (result.error().is("dropped") || result.error().is("bad_response"));
    if (now == Try::First && (afresh || lost)) {
        idle.removeAll(post);
        post->deleteLater();
        const auto viewOf = [](const std::shared_ptr<base::WipedBytes>& kept) {
            const QByteArrayView bytes = kept ? kept->view() : QByteArrayView();
            return QByteArray::fromRawData(bytes.data(), bytes.size());
        };
        // The body as it was asked, from the copy kept for this: the second try copies it into
        // one of its own, as the first did.
        ask.body = viewOf(again.body);
        sendOwn(ask, extra, viewOf(again.credential), std::move(answer), afresh ? Try::Afresh : Try::AgainNew);
        ask.body = QByteArray();
        return;
    }
    if (!result.ok() && certificateRefusal(result.error()) && !post->refusedDigest().isEmpty())
        refused = post->refusedDigest();
    if (post->answerStatus() != 0 || result.ok())
        lastAnswer = clock();
    if (result.ok()) {
        // Every name wanted is there, empty when the answer has no such header, as the network
        // stack's answers have them.
        Reply& reply = result.value();
        QHash<QByteArray, QByteArray> came = std::exchange(reply.asSent, {});
        for (const QByteArray& name : ask.wantLowered)
            reply.lowered.insert(name.toLower(), came.value(name.toLower()).toLower());
        for (const QByteArray& name : ask.wantAsSent)
            reply.asSent.insert(name.toLower(), came.value(name.toLower()));
    }
    if (ask.verb == "GET" && post->keptOpen()) {
        idle.removeAll(post);
        idle.append(post);
        while (idle.size() > mostIdle) {
            if (HttpPostLine* oldest = idle.takeFirst())
                oldest->deleteLater();
        }
    } else {
        idle.removeAll(post);
        post->deleteLater();
    }
    // Already on a later turn than the call and than the answer's end.
    if (Answer told = std::exchange(answer, nullptr))
        told(std::move(result));
}

bool DeviceAsker::tlsPlace() const
{
    return where.address.scheme() == QLatin1String("https");
}

QString DeviceAsker::sessionPlace() const
{
    // Named as the connections name it: a pin is one only as a whole digest.
    return tls::sessionPlace(where.address.host(QUrl::FullyDecoded), quint16(where.address.port(443)),
                             where.pinned && where.pin.size() == 32, where.pin);
}

bool DeviceAsker::parks(const Ask& ask, Try now) const
{
    return ask.verb == "GET" && now != Try::Afresh && makingWhole && sessionsOffered && !releasing && tlsPlace()
        && tls::offerFor(sessionPlace()).session.isEmpty();
}

void DeviceAsker::sendParked()
{
    // They go at once, whatever came of the whole handshake: after a failure (the device gone,
    // another certificate) none waits for another that may fail alike.
    releasing = true;
    for (Parked& waiting : std::exchange(parked, {})) {
        // Its clock runs from when it was asked.
        const int transferInUse = waiting.ask.timeout > 0 ? waiting.ask.timeout : paces.transfer;
        const qint64 total = waiting.ask.total > 0 ? qint64(waiting.ask.total) : qint64(paces.reach) + paces.wait + transferInUse;
        waiting.ask.total = clamped(total - (clock() - waiting.since));
        const QByteArrayView said = waiting.kept.credential ? waiting.kept.credential->view() : QByteArrayView();
        sendOwn(waiting.ask, waiting.extra, QByteArray::fromRawData(said.data(), said.size()), std::move(waiting.answer),
                waiting.now);
    }
    releasing = false;
}

} // namespace zorv::core
