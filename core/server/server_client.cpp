#include "core/server/server_client.h"

#include "base/wipe.h"
#include "core/net/answer_soon.h"
#include "core/net/answer_taking.h"
#include "core/net/device_asker_kept.h"
#include "core/net/peer_certificate.h"
#include "core/net/tls_checks.h"
#include "core/net/tls_verdicts.h"
#include "core/server/server_answers.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>

#include <algorithm>
#include <utility>

namespace zorv::core {

namespace {

// The reply's dynamic properties by which the steps of the road talk to each other.
constexpr char wentOut[] = "wentOut";
constexpr char answerBegun[] = "answerBegun";
constexpr char gaveUp[] = "gaveUp";
constexpr char tooLarge[] = "tooLarge";
constexpr char takenBack[] = "takenBack";
constexpr char lostMeanwhile[] = "lostMeanwhile";
constexpr char certificateRefused[] = "certificate";
constexpr char notTheServers[] = "notTheServers";
constexpr char itsOwnWords[] = "itsOwnWords";
constexpr char picture[] = "picture";
// Set when nothing moved for the request's transfer time-out: the network layer's time-out.
constexpr char quiet[] = "quiet";
// The most of an answer a reply holds before the client takes it out.
constexpr qint64 takenWindow = 262144;

// The request attribute that carries the transfer time-out to the reply's own quiet clock.
constexpr auto quietAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 29);

bool flag(const QNetworkReply* reply, const char* name)
{
    return reply->property(name).toBool();
}

base::Error unreachable(const char* message)
{
    return base::Error("devozid:unreachable", message);
}

bool certificateCode(const base::Error& error)
{
    return error.is("devozid:certificate_unknown") || error.is("devozid:certificate_changed")
        || error.is("devozid:certificate_signer_unknown");
}

} // namespace

ServerClient::ServerClient(QObject* parent)
    : QObject(parent), manager(makeNetworkAccess())
{
    setUpManager(manager.get());
    clock.start();
    inTurn.timer.setSingleShot(true);
    connect(&inTurn.timer, &QTimer::timeout, this, &ServerClient::nextInTurn);
}

ServerClient::~ServerClient()
{
    ending = true;
    // Ending a manager deletes its replies at once, and with them the callbacks they keep.
    for (QNetworkAccessManager* own : findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly))
        endOnNetworkEnd(own);
    manager.reset();
    held.clear();
}

void ServerClient::setUpManager(QNetworkAccessManager* access) const
{
    access->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    access->setProxy(QNetworkProxy::NoProxy);
}

void ServerClient::makeManagerAnew()
{
    std::shared_ptr<QNetworkAccessManager> old(manager.release(), EndOnNetworkEnd{});
    manager = makeNetworkAccess();
    lastRefusal.clear();
    setUpManager(manager.get());
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply* reply : old->findChildren<QNetworkReply*>())
        replies.append(reply);
    // The old manager's replies end on the next turn, answered like any other; then it goes.
    QMetaObject::invokeMethod(this, [old, replies] {
        for (const QPointer<QNetworkReply>& reply : replies) {
            if (reply && !reply->isFinished())
                reply->abort();
        }
    }, Qt::QueuedConnection);
}

void ServerClient::later(std::function<void()> step)
{
    answerSoon(this, std::move(step));
}

QNetworkRequest ServerClient::request(const QString& path, int timeoutMs, bool withCookie) const
{
    QNetworkRequest made(root.resolved(QUrl(path, QUrl::TolerantMode)));
    made.setAttribute(quietAttribute, timeoutMs);
    made.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    made.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    made.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    made.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    made.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    made.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    made.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 2);
    made.setRawHeader("X-ZORV", "1");
    made.setRawHeader("Accept", "application/json, image/jpeg");
    // The cap counts the bytes as they come: nothing is packed on the way.
    made.setRawHeader("Accept-Encoding", "identity");
    if (withCookie && !sessionToken.isEmpty())
        made.setRawHeader("Cookie", "zorv_session=" + sessionToken);
    if (overHttps() && !pin.isEmpty())
        made.setSslConfiguration(pinnedOnly(QSslConfiguration::defaultConfiguration()));
    return made;
}

QString ServerClient::devicePath(const QString& id, const QString& what)
{
    return QStringLiteral("api/v1/devices/") + QString::fromLatin1(id.toUtf8().toPercentEncoding()) + u'/'
        + what;
}

QNetworkRequest ServerClient::withJsonBody(QNetworkRequest request)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

QNetworkReply* ServerClient::withOwnManager(const std::function<QNetworkReply*(QNetworkAccessManager&)>& make)
{
    auto* own = new QNetworkAccessManager(this);
    setUpManager(own);
    QNetworkReply* reply = make(*own);
    QPointer<QNetworkAccessManager> guard(own);
    connect(reply, &QObject::destroyed, this, [guard] {
        if (guard)
            endOnNetworkEnd(guard.data());
    }, Qt::QueuedConnection);
    return reply;
}

ServerClient::WipedBody ServerClient::wipedBody(QByteArray body)
{
    // Bytes of its own, on the heap: a literal's are read-only, and another holder's are theirs.
    if (!body.isDetached())
        body = QByteArray(body.constData(), body.size());
    return WipedBody(new QByteArray(std::move(body)), [](const QByteArray* bytes) {
        base::wipe(const_cast<char*>(bytes->constData()), bytes->size());
        delete bytes;
    });
}

void ServerClient::wipeWith(QNetworkReply* reply, WipedBody body)
{
    new detail::Kept<WipedBody>(std::move(body), reply);
}

void ServerClient::askChange(const QByteArray& verb, const QString& path, int timeoutMs, WipedBody body,
                             bool answers401, Bytes answer, qint64 cap)
{
    const QNetworkRequest made = withJsonBody(request(path, timeoutMs, true));
    ask([this, made, verb, body] {
            QNetworkReply* reply = withOwnManager([&](QNetworkAccessManager& own) {
                return verb == "PUT" ? own.put(made, *body) : own.post(made, *body);
            });
            wipeWith(reply, body);
            return reply;
        },
        cap, answers401, std::move(answer));
}

void ServerClient::ask(Maker maker, qint64 cap, bool answers401, Bytes answer, int tries)
{
    whenSure([this, maker = std::move(maker), cap, answers401, answer = std::move(answer),
              tries](std::optional<base::Error> outcome) mutable {
        if (outcome)
            answer(*std::move(outcome), nullptr);
        else
            sendOut(maker, cap, answers401, std::move(answer), tries);
    });
}

void ServerClient::whenSure(Held go)
{
    if (!inDoubt) {
        go(std::nullopt);
        return;
    }
    const quint64 mark = sessionMark;
    held.append([this, go = std::move(go), mark](std::optional<base::Error> outcome) {
        if (!outcome && mark != sessionMark)
            outcome = base::Error("devozid:not_sent", "You were signed out before this was sent. Nothing was sent.");
        go(std::move(outcome));
    });
    if (!askingWhatAnswers)
        askWhatAnswersNow();
}

void ServerClient::sendOut(Maker& maker, qint64 cap, bool answers401, Bytes answer, int tries)
{
    QNetworkReply* reply = startWithin(readWindow(cap), maker);
    repliesOut.removeIf([](const QPointer<QNetworkReply>& out) { return !out || out->isFinished(); });
    repliesOut.append(reply);
    connect(reply, &QNetworkReply::requestSent, reply, [reply] { reply->setProperty(wentOut, true); });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        reply->setProperty(wentOut, true);
        reply->setProperty(answerBegun, true);
    });
    if (reply->operation() == QNetworkAccessManager::GetOperation) {
        // A GET taken back in a doubt is asked again once the doubt is over, up to three times.
        const quint64 address = addressMark;
        const quint64 session = sessionMark;
        answer = [this, maker, cap, answers401, answer = std::move(answer), tries, address,
                  session](base::Result<QByteArray> result, QNetworkReply* replied) mutable {
            if (replied && flag(replied, takenBack) && replied->property(certificateRefused).toByteArray().isEmpty()
                && tries < 3 && address == addressMark && session == sessionMark) {
                ask(std::move(maker), cap, answers401, std::move(answer), tries + 1);
                return;
            }
            answer(std::move(result), replied);
        };
    }
    awaitAnswer(reply, cap, answers401, std::move(answer));
}

qint64 ServerClient::readWindow(qint64 cap)
{
    return std::min<qint64>(cap + 1, takenWindow);
}

void ServerClient::awaitAnswer(QNetworkReply* reply, qint64 cap, bool answers401, Bytes answer)
{
    connect(reply, &QNetworkReply::sslErrors, this,
            [this, reply](const QList<QSslError>& errors) { checkCertificateErrors(reply, errors); });
    connect(reply, &QNetworkReply::encrypted, this, [this, reply] { checkPinnedCertificate(reply); });

    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) {
            reply->setProperty(tooLarge, true);
            reply->abort();
        }
    });
    // The answer is taken out as it comes and counted here: what the reply holds stays a small
    // window (readWindow, given as the request started), so the network stack's own thread
    // reads no further ahead of the count than that.
    auto* taken = new detail::Kept<QByteArray>(QByteArray(), reply);
    const auto takeIn = [reply, cap, taken] {
        if (flag(reply, tooLarge) || takeWithin(reply, taken->value, cap))
            return;
        reply->setProperty(tooLarge, true);
        if (!reply->isFinished())
            reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, reply, takeIn);

    // The transfer's quiet clock: nothing moved either way for the time-out.
    const int quietMs = reply->request().attribute(quietAttribute).toInt();
    auto* quietTimer = new QTimer(reply);
    quietTimer->setSingleShot(true);
    connect(quietTimer, &QTimer::timeout, reply, [reply] {
        if (!reply->isFinished()) {
            reply->setProperty(quiet, true);
            reply->abort();
        }
    });
    if (quietMs > 0) {
        const auto moved = [quietTimer] { quietTimer->start(); };
        connect(reply, &QNetworkReply::uploadProgress, quietTimer, moved);
        connect(reply, &QNetworkReply::downloadProgress, quietTimer, moved);
        connect(reply, &QNetworkReply::metaDataChanged, quietTimer, moved);
        quietTimer->start(quietMs);
    }

    auto* giveUp = new QTimer(reply);
    giveUp->setSingleShot(true);
    connect(giveUp, &QTimer::timeout, reply, [reply] {
        if (!reply->isFinished()) {
            reply->setProperty(gaveUp, true);
            reply->abort();
        }
    });
    giveUp->start(2 * std::max(quietMs, 1));

    auto* kept = new detail::Kept<Bytes>(std::move(answer), reply);
    const quint64 mark = addressMark;
    connect(reply, &QNetworkReply::finished, this, [this, reply, giveUp, kept, taken, takeIn, answers401, mark] {
        // The last bytes may have come with the end, all at once, without a readyRead of their own.
        takeIn();
        takeAnswer(reply, giveUp, kept, std::exchange(taken->value, {}), answers401, mark);
    });
}

void ServerClient::takeAnswer(QNetworkReply* reply, QTimer* giveUp, detail::Kept<Bytes>* kept, QByteArray taken,
                              bool answers401, quint64 mark)
{
    giveUp->stop();
    reply->deleteLater();
    if (ending)
        return;
    const Bytes answer = std::move(kept->value);
    delete kept;

    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    const bool isPicture = flag(reply, picture);
    const bool twoHundreds = status >= 200 && status < 300;
    if (reply->error() == QNetworkReply::SslHandshakeFailedError
        && reply->property(certificateRefused).toByteArray().isEmpty() && !lastRefusal.isEmpty())
        reply->setProperty(certificateRefused, lastRefusal);
    const QByteArray refusal = reply->property(certificateRefused).toByteArray();

    const auto result = [&]() -> base::Result<QByteArray> {
        if (!refusal.isEmpty())
            return certificateRefusal(refusal);
        if (flag(reply, tooLarge)) {
            reply->setProperty(notTheServers, true);
            if (!(isPicture && twoHundreds))
                enterDoubt(mark);
            return base::Error("too_large", "The server's answer is larger than this program takes.");
        }
        if (flag(reply, gaveUp)) {
            if (!isPicture)
                enterDoubt(mark);
            return unreachable("Zorv did not answer in time.");
        }
        if (flag(reply, lostMeanwhile) || flag(reply, takenBack))
            return unreachable("Zorv did not answer: contact with it was lost meanwhile.");
        if (status == 0 && isPicture && flag(reply, quiet) && flag(reply, wentOut))
            return unreachable("Zorv did not answer in time.");
        if (twoHundreds) {
            if (reply->error() != QNetworkReply::NoError) {
                if (!(isPicture && flag(reply, quiet)))
                    enterDoubt(mark);
                return unreachable("Zorv's answer broke off before all of it had come.");
            }
            return taken;
        }
        if (status != 0) {
            const QByteArray& body = taken;
            if (isOwnRefusal(body)) {
                reply->setProperty(itsOwnWords, true);
            } else {
                reply->setProperty(notTheServers, true);
                enterDoubt(mark);
            }
            if (status == 401 && !answers401 && flag(reply, itsOwnWords))
                return base::Error("devozid:signed_out", "You are signed out.");
            return refusalError(status, body);
        }
        enterDoubt(mark);
        if (flag(reply, quiet))
            return unreachable("Zorv did not answer in time.");
        return base::Error(QStringLiteral("devozid:unreachable"),
                           QStringLiteral("Zorv could not be reached: ") + reply->errorString());
    }();
    answer(result, reply);
}

void ServerClient::checkCertificateErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    const Verdict verdict = connectionVerdict(reply->sslConfiguration(), errors, !pin.isEmpty(), pin);
    if (verdict == Verdict::Pinned) {
        reply->ignoreSslErrors(errors);
        return;
    }
    shownCertificate = certificateDigest(reply);
    lastRefusal = verdict == Verdict::Signer     ? "devozid:certificate_signer_unknown"
                  : verdict == Verdict::Mismatch ? "devozid:certificate_changed"
                                                 : "devozid:certificate_unknown";
    reply->setProperty(certificateRefused, lastRefusal);
}

void ServerClient::checkPinnedCertificate(QNetworkReply* reply)
{
    const QByteArray shown = certificateDigest(reply);
    if (pin.isEmpty() || shown == pin) {
        lastRefusal.clear();
        return;
    }
    shownCertificate = shown;
    lastRefusal = "devozid:certificate_changed";
    reply->setProperty(certificateRefused, lastRefusal);
    reply->abort();
}

QByteArray certificateDigest(const QNetworkReply* reply)
{
    return peerCertificateDigest(reply->sslConfiguration());
}

base::Error certificateRefusal(const QByteArray& code)
{
    if (code == "devozid:certificate_changed")
        return base::Error("devozid:certificate_changed",
                           "This Zorv shows another certificate than the one it is known by.");
    if (code == "devozid:certificate_signer_unknown")
        return base::Error("devozid:certificate_signer_unknown",
            "This Zorv's certificate was signed by a maker of certificates that the system does not know. "
            "Have the system trust that maker, and this Zorv is let in by that.");
    return base::Error("devozid:certificate_unknown", "This Zorv shows a certificate that the system does not know.");
}

int retryAfterMs(const QNetworkReply* reply, int largestMs)
{
    if (!reply || !flag(reply, itsOwnWords))
        return 0;
    bool number = false;
    const qlonglong seconds = reply->rawHeader("Retry-After").trimmed().toLongLong(&number);
    if (!number)
        return 0;
    return int(std::clamp<qlonglong>(seconds, 0, largestMs / 1000) * 1000);
}

void ServerClient::enterDoubt(quint64 mark)
{
    if (mark != addressMark || inDoubt)
        return;
    inDoubt = true;
    ++doubtCount;
    const QList<QPointer<QNetworkReply>> replies = repliesOut;
    QMetaObject::invokeMethod(this, [this, replies] { takeBack(replies); }, Qt::QueuedConnection);
}

void ServerClient::takeBack(const QList<QPointer<QNetworkReply>>& replies)
{
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (!reply || reply->isFinished())
            continue;
        const bool get = reply->operation() == QNetworkAccessManager::GetOperation;
        // A change that went out may have been done: it is never taken back.
        if ((flag(reply, wentOut) && !get) || flag(reply, answerBegun))
            continue;
        if (reply->error() != QNetworkReply::NoError)
            continue;
        reply->setProperty(get ? takenBack : lostMeanwhile, true);
        reply->abort();
    }
}

void ServerClient::askWhatAnswersNow()
{
    askingWhatAnswers = true;
    const quint64 mark = addressMark;
    askHealth([this, mark](base::Result<Health> health) {
        if (mark != addressMark)
            return;
        askingWhatAnswers = false;
        std::optional<base::Error> outcome;
        if (health.ok()) {
            if (inDoubt) {
                askWhatAnswersNow();
                return;
            }
        } else if (certificateCode(health.error()) || health.error().is("devozid:other_version")) {
            outcome = health.error();
        } else {
            outcome = base::Error(QStringLiteral("devozid:not_sent"),
                QStringLiteral("Zorv is not there to be asked. Nothing was sent. (%1)").arg(health.error().messageText()));
        }
        releaseHeld(outcome);
    });
}

void ServerClient::releaseHeld(const std::optional<base::Error>& outcome)
{
    const QList<Held> waiting = std::exchange(held, {});
    QPointer<ServerClient> self(this);
    for (const Held& one : waiting) {
        if (!self)
            return;
        one(outcome);
    }
}

void ServerClient::askInTurn(InTurn::Item item)
{
    item.addressMark = addressMark;
    item.sessionMark = sessionMark;
    inTurn.items.append(std::move(item));
    nextInTurn();
}

void ServerClient::nextInTurn()
{
    while (!inTurn.busy && !inTurn.items.isEmpty()) {
        const qint64 wait = inTurn.notBefore - clock.elapsed();
        if (wait > 0) {
            inTurn.timer.start(int(wait));
            return;
        }
        InTurn::Item item = inTurn.items.takeFirst();
        if (item.addressMark != addressMark || item.sessionMark != sessionMark) {
            later([fail = std::move(item.fail)] {
                fail(base::Error("devozid:not_sent",
                    "Another Zorv was named, or you were signed out, before this was asked. Nothing was sent."));
            });
            continue;
        }
        inTurn.busy = true;
        const quint64 sentUnder = addressMark;
        item.run([this, sentUnder](QNetworkReply* reply) {
            inTurn.busy = false;
            const int wait = retryAfterMs(reply, 60000);
            if (wait > 0 && sentUnder == addressMark)
                inTurn.notBefore = std::max(inTurn.notBefore, clock.elapsed() + wait);
            later([this] { nextInTurn(); });
        });
        return;
    }
}

bool ServerClient::saysUnreachable(const QString&, const base::Error& error) const
{
    return error.is("devozid:unreachable") || error.is("timeout") || error.is("dropped") || error.is("internal");
}

} // namespace zorv::core
