#include "core/wall/kvm_probe.h"

#include "core/net/answer_soon.h"
#include "core/net/answer_taking.h"
#include "core/net/network_share.h"
#include "core/net/tls_checks.h"
#include "core/net/tls_verdicts.h"
#include "core/wall/kvm_probe_answers.h"
#include "core/wall/vnc_greeting.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <array>
#include <deque>

namespace zorv::core {

namespace {

// How long the look before the questions waits for a VNC server's greeting once connected:
// the server sends it at once, and nothing has been asked yet to say how long the device takes.
constexpr int greetingWait = 300;
// How long the look at an HTTPS address waits in the clear before its handshake begins on the
// same connection: a plain server that speaks first, a VNC server among them, is read there.
// One whose greeting comes later fails the handshake, and is looked at again in the clear.
constexpr int clearWait = 100;
// The brief look at an address typed https://, before its questions: a VNC server answering there
// in the clear, as it greets at once, is found by the one connection this look is, and one behind
// TLS by its greeting soon after the handshake, while a web server waits no longer than this in
// the clear and inside TLS. A greeting that comes later is found where the questions found nothing.
constexpr int briefWait = 50;

using probe::bodyLimit;
using probe::isGateway;
using probe::isKvmdAnswer;

enum SlotIndex { KvmdSlot = probe::kvmd, JetKvmSlot = probe::jetKvm, RedfishSlot = probe::redfish };

const char* const slotPaths[] = {"/api/auth/check", "/device/status", "/redfish/v1/"};

QByteArray digestOf(const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return {};
    return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256);
}

// The empty body of a question that may go once only. The network stack sends a request again on
// a new connection when its connection closes before the answer (up to three times more), the
// verb or the request's Connection header notwithstanding, unless the body cannot be read again:
// then it gives the request up. At a VNC server, or anything else that speaks first, each such
// connection is one more that never signs in. A request handed to a connection that was closing
// already is sent afresh as well, and that one may go: no connection was begun for it yet. The
// network stack says when it begins one (on this thread, before it asks for the body again).
class SentOnce : public QIODevice {
public:
    explicit SentOnce(QObject* parent) : QIODevice(parent) { open(QIODevice::ReadOnly); }
    bool reset() override { return !connecting; }
    qint64 size() const override { return 0; }
    void connectionBegun() { connecting = true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool connecting = false;
};

struct Slot {
    bool wentOut = false;
    bool givenUp = false;
    bool tooLarge = false;
    bool packed = false;
    bool done = false;
    bool answered = false;
    bool speaks = false;
    bool gateway = false;
    bool certificateRefused = false;
    bool asked = false;
    bool refused = false;
    bool introduced = false; // its connection was made for it (TLS errors or encrypted seen)
    bool closedUnanswered = false; // its connection came about and ended without an HTTP answer
    qint64 took = 0;               // ms from the question's start to its end
    QElapsedTimer since;
    QByteArray body;
    QByteArray digest;
    std::optional<QUrl> httpsAddress;
    QPointer<QNetworkReply> reply;
};

// One probe under way; a child of its KvmProbe, deleted once it has judged.
class Asking : public QObject {
public:
    struct Limits {
        int connect;
        int transfer;
        int total;
        int redfishTransfer;
    };

    Asking(KvmProbe* probe, const QUrl& reduced, Limits limits, const std::optional<KvmProbe::Known>& known,
        KvmProbe::Answer answer)
        : QObject(probe), probe(probe), reduced(reduced), limits(limits), known(known), answer(std::move(answer)),
          trust(trustOf(reduced, known)), shared(NetworkShare::ofThisThread().hold())
    {
    }

    ~Asking() override
    {
        for (Slot& s : slots) {
            if (QNetworkReply* reply = s.reply) {
                disconnect(reply, nullptr, this, nullptr);
                delete reply;
            }
        }
    }

    void skip(int slot) { slots[slot].done = true; }
    // Looks whether a VNC server greets at the address where the questions found nothing, with
    // `first` before the questions go too, and at an HTTPS address briefly before them.
    void lookForVnc(bool first)
    {
        looksForVnc = true;
        looksFirst = first;
    }

    // Sends the questions, one after another. A VNC server counts every connection that never
    // signs in against the host and shuts it out after a few, so a probe that looks first sends
    // no question where one greets; where no connection comes about at all, no question would
    // get one either.
    void start(const QList<int>& questions)
    {
        const bool https = reduced.scheme() == QLatin1String("https");
        if (looksFirst || (looksForVnc && https))
            return lookBefore(questions, https, !looksFirst);
        for (const int slot : questions)
            ask(slot);
    }

    // The look before the questions. At an HTTPS address it waits a little in the clear, where
    // a plain VNC server sends its greeting first, and then looks inside TLS on the same
    // connection, where the questions go: a VNC server behind TLS greets there. Only where the
    // handshake failed (a greeting that came too late for the clear) is the look made again, in
    // the clear. A brief look (an address typed https://) waits briefWait each way and is not made
    // again: the questions go, and a late greeting is looked for where they found nothing.
    void lookBefore(const QList<int>& questions, bool overTls, bool brief)
    {
        const int wait = std::min(limits.connect, brief ? briefWait : greetingWait);
        probe::lookForVncGreeting(this, reduced, overTls, overTls ? (brief ? briefWait : clearWait) : 0, limits.connect,
            wait, [this, questions, overTls, brief, wait](const probe::Greeting& seen) {
                noted(seen);
                const probe::AfterLook then = probe::afterLookBefore(seen, overTls);
                if (then == probe::AfterLook::Tell)
                    return tell(vncFound(seen));
                if (then == probe::AfterLook::LookInTheClear && !brief)
                    return lookBefore(questions, false, false);
                // The look's connection was the first to show a certificate: the questions are
                // held to it as to their own first one.
                if (overTls && firstShown.isEmpty())
                    firstShown = seen.certificate;
                // A handshake that chose HTTP is a web server's: no later look would see a greeting.
                if (seen.http)
                    lookedInVainFor = limits.connect;
                else if (seen.connected)
                    lookedInVainFor = std::max(lookedInVainFor, wait);
                for (const int slot : questions)
                    ask(slot);
            });
    }

    // The questions go one after another, each once the last one has ended: a device that
    // takes one connection at a time would otherwise hold every later connection unanswered
    // until the first is closed, and the network stack hands a request to whichever of its
    // connections comes through first, so one of them is left open with nothing asked on it.
    void ask(int slot)
    {
        waiting.push_back(slot);
        if (waiting.size() == 1)
            send(slot);
    }

private:
    // The question under way has ended: the next one goes, unless no connection to the
    // device was made at all; then the device takes none, and those not asked end as it did.
    // Where a question was taken and its connection ended without an HTTP answer, a probe that
    // looks for a VNC server looks again before the next one goes: a VNC server that greeted
    // too late for the first look reads a question as a client that never signs in, and shuts
    // the host out after a few. Only a greeting ends the questions there; a web server that
    // closes one question unanswered is asked the others.
    void next(int ended)
    {
        if (waiting.empty() || waiting.front() != ended)
            return;
        waiting.pop_front();
        const Slot& last = slots[ended];
        const bool noConnection = !last.wentOut && !last.introduced && !last.answered && !last.certificateRefused;
        const probe::AfterQuestion then =
            probe::afterQuestion(noConnection, refusal.has_value(), looksForVnc, last.closedUnanswered);
        while (!waiting.empty() && then == probe::AfterQuestion::EndTheRest) {
            Slot& s = slots[waiting.front()];
            waiting.pop_front();
            s.done = true;
            s.givenUp = last.givenUp;
        }
        if (waiting.empty())
            return;
        if (then == probe::AfterQuestion::LookFirst)
            return lookBetween(last.took);
        send(waiting.front());
    }

    // What a look found, over what the probe found before it: a VNC server, where one greeted.
    static KvmProbe::Found vncFound(const probe::Greeting& seen, KvmProbe::Found found = {})
    {
        if (seen.vncAddress) {
            found.family = 3;
            found.vncAddress = seen.vncAddress;
            found.certificate = seen.certificate;
        }
        return found;
    }

    // The look between two questions, where they go (inside TLS at an HTTPS address, whose
    // questions end at a handshake that fails), waiting as long as the question took to end: a
    // greeting ends the probe with the VNC server found, and the questions not asked yet are not
    // sent; otherwise the next one goes.
    void lookBetween(qint64 questionTook)
    {
        const int wait = probe::greetingWaitAfter(questionTook, limits.connect);
        if (wait <= lookedInVainFor)
            return send(waiting.front());
        const bool overTls = reduced.scheme() == QLatin1String("https");
        probe::lookForVncGreeting(this, reduced, overTls, 0, limits.connect, wait,
            [this, wait](const probe::Greeting& seen) {
                noted(seen);
                if (!heldToFirstLook(seen))
                    return tell(refusedLook(seen));
                if (seen.vncAddress)
                    return tell(vncFound(seen));
                if (seen.connected)
                    lookedInVainFor = std::max(lookedInVainFor, wait);
                if (!waiting.empty())
                    send(waiting.front());
            });
    }

    // What a look saw of the address, kept for the answer whatever the look ends in.
    const probe::Greeting& noted(const probe::Greeting& seen)
    {
        lookConnected = lookConnected || seen.connected || seen.noTls || seen.http || seen.vncAddress;
        spokeNoTls = spokeNoTls || seen.noTls;
        return seen;
    }

    // A look inside TLS is one of the probe's connections: the certificate it was shown is held
    // to the one the first connection showed, as a question's is.
    bool heldToFirstLook(const probe::Greeting& seen)
    {
        if (known || seen.certificate.isEmpty())
            return true;
        if (firstShown.isEmpty())
            firstShown = seen.certificate;
        return seen.certificate == firstShown;
    }

    static KvmProbe::Found refusedLook(const probe::Greeting& seen)
    {
        KvmProbe::Found found;
        found.refusal = int(Verdict::Mismatch);
        found.certificate = seen.certificate;
        return found;
    }

    qint64 longestQuestion() const
    {
        qint64 longest = 0;
        for (const Slot& s : slots)
            longest = std::max(longest, s.took);
        return longest;
    }

    void send(int slot)
    {
        Slot& s = slots[slot];
        QUrl url = reduced;
        url.setPath(QString::fromLatin1(slotPaths[slot]));
        QNetworkRequest request(url);
        request.setRawHeader("Accept-Encoding", "identity");
        // A probe with nothing known leaves no connection behind for another request, its own
        // included: each one's certificate and its TLS errors are seen afresh, and no question
        // rides a kept connection that the other end may close under it.
        if (!known)
            request.setRawHeader("Connection", "close");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        closeWhenIdle(request);
        const int transfer = slot == RedfishSlot ? std::max(limits.transfer, limits.redfishTransfer) : limits.transfer;
        request.setTransferTimeout(transfer);
        if (url.scheme() == QLatin1String("https") && known && known->byCertificate)
            request.setSslConfiguration(pinnedOnly(QSslConfiguration::defaultConfiguration()));

        // With nothing known, each question is one connection (SentOnce).
        SentOnce* once = known ? nullptr : new SentOnce(this);
        QNetworkReply* reply = startWithin(bodyLimit + 1, [&] {
            return known ? shared->get(request, trust) : shared->send(request, "GET", once, trust);
        });
        if (once) {
            once->setParent(reply);
            connect(reply, &QNetworkReply::socketStartedConnecting, once, [once] { once->connectionBegun(); });
        }
        s.reply = reply;
        s.asked = true;
        s.since.start();

        // A question with a body of its own (SentOnce) is never said to have gone: over TLS, its
        // connection came about once the handshake showed a certificate; over plain HTTP nothing
        // tells before the answer, so a connection of the probe's own tells it (connectionCheck),
        // and the transfer limit where that one came about.
        const bool told = known || url.scheme() == QLatin1String("https");
        if (!told)
            QTimer::singleShot(limits.connect / 2, this, [this, slot] { connectionCheck(slot); });
        QTimer::singleShot(told ? limits.connect : std::max(limits.connect, transfer), this, [this, slot] {
            if (!slots[slot].wentOut && !slots[slot].introduced)
                giveUp(slot);
        });
        QTimer::singleShot(limits.total + (transfer - limits.transfer), this, [this, slot] { giveUp(slot); });
        if (transfer > limits.transfer) {
            QTimer::singleShot(limits.transfer, this, [this, slot] {
                if (!anyAnswered())
                    giveUp(slot);
            });
        }

        connect(reply, &QNetworkReply::requestSent, this, [this, slot] { slots[slot].wentOut = true; });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, slot] { headCame(slot); });
        connect(reply, &QNetworkReply::readyRead, this, [this, slot] { dataCame(slot); });
        connect(reply, &QNetworkReply::sslErrors, this,
            [this, slot](const QList<QSslError>& errors) { tlsErrors(slot, errors); });
        connect(reply, &QNetworkReply::encrypted, this, [this, slot] { encrypted(slot); });
        connect(reply, &QNetworkReply::finished, this, [this, slot] { finished(slot); });
    }

    // A plain-HTTP question that has heard nothing by half the connect limit: whether the
    // address takes a connection at all is told by one more, which sends nothing and closes once
    // it came about. Where none comes about within the connect limit, neither did the question's:
    // it is given up then, as a question whose connection never came about, and the others end
    // with it. Where one comes, the question is a device slow to answer and is waited for.
    void connectionCheck(int slot)
    {
        if (slots[slot].done || slots[slot].wentOut)
            return;
        probe::lookForVncGreeting(this, reduced, false, 0, limits.connect - limits.connect / 2, 0,
            [this, slot](const probe::Greeting& seen) {
                noted(seen);
                if (seen.noConnection && !slots[slot].wentOut)
                    giveUp(slot);
            });
    }

    bool anyAnswered() const
    {
        for (const Slot& s : slots) {
            if (s.answered)
                return true;
        }
        return false;
    }

    void abort(int slot)
    {
        if (QNetworkReply* reply = slots[slot].reply)
            reply->abort();
    }

    void giveUp(int slot)
    {
        Slot& s = slots[slot];
        if (s.done || !s.reply || s.reply->isFinished())
            return;
        s.givenUp = true;
        abort(slot);
    }

    // How the connections of this probe's requests were let in; requests of the same trust
    // may share kept connections.
    static QByteArray trustOf(const QUrl& reduced, const std::optional<KvmProbe::Known>& known)
    {
        if (reduced.scheme() != QLatin1String("https"))
            return NetworkShare::plainTrust();
        if (!known)
            return NetworkShare::anyTrust();
        if (known->byCertificate)
            return NetworkShare::pinTrust(known->certificate);
        return NetworkShare::systemTrust(reduced.host(QUrl::FullyDecoded));
    }

    bool pinned() const { return reduced.scheme() == QLatin1String("https") && known && known->byCertificate; }

    // A kept connection shows its certificate to no handler again: the answer is held to the
    // pin here, and a probe that takes any certificate cannot tell that the system trusts it.
    void heldToWhatIsKnown(int slot)
    {
        Slot& s = slots[slot];
        if (reduced.scheme() != QLatin1String("https"))
            return;
        s.digest = digestOf(s.reply->sslConfiguration().peerCertificate());
        if (pinned() && s.digest != known->certificate) {
            refuseCertificate(slot, Verdict::Mismatch);
            abort(slot);
            return;
        }
        if (!known && !s.introduced)
            tlsErrorMet = true;
        if (!heldToFirst(slot))
            abort(slot);
    }

    // A probe that knows nothing of the device takes the certificate its first connection
    // shows, and only that one: a later connection that shows another is refused before
    // anything goes on it, as a pinned one would be.
    bool heldToFirst(int slot)
    {
        Slot& s = slots[slot];
        if (known || s.digest.isEmpty())
            return true;
        if (firstShown.isEmpty())
            firstShown = s.digest;
        if (s.digest == firstShown)
            return true;
        refuseCertificate(slot, Verdict::Mismatch);
        return false;
    }

    void headCame(int slot)
    {
        Slot& s = slots[slot];
        if (s.done || !s.reply)
            return;
        heldToWhatIsKnown(slot);
        if (s.certificateRefused)
            return;
        s.wentOut = true;
        const QVariant length = s.reply->header(QNetworkRequest::ContentLengthHeader);
        const QString encoding = QString::fromLatin1(s.reply->rawHeader("Content-Encoding")).trimmed().toLower();
        if (length.isValid() && length.toLongLong() > bodyLimit) {
            s.tooLarge = true;
            abort(slot);
        } else if (!encoding.isEmpty() && encoding != QLatin1String("identity")) {
            s.packed = true;
            abort(slot);
        }
    }

    void dataCame(int slot)
    {
        Slot& s = slots[slot];
        if (s.done || !s.reply || s.tooLarge || s.packed)
            return;
        s.body += s.reply->readAll();
        if (s.body.size() > bodyLimit) {
            s.tooLarge = true;
            s.body.clear();
            abort(slot);
        }
    }

    void tlsErrors(int slot, const QList<QSslError>& errors)
    {
        Slot& s = slots[slot];
        if (!s.reply)
            return;
        tlsErrorMet = true;
        s.introduced = true;
        const QSslCertificate shown = s.reply->sslConfiguration().peerCertificate();
        s.digest = digestOf(shown);
        if (!known) {
            // A probe that knows nothing takes any certificate, the first one it met.
            if (heldToFirst(slot))
                s.reply->ignoreSslErrors();
            return;
        }
        const Verdict verdict =
            connectionVerdict(s.reply->sslConfiguration(), errors, known->byCertificate, known->certificate);
        if (verdict == Verdict::Pinned) {
            s.reply->ignoreSslErrors();
            return;
        }
        refuseCertificate(slot, verdict);
    }

    // The slot's connection showed a certificate that is not let in: the other requests of
    // this line and trust that waited for that connection are told the same (tookRefusal).
    void refuseCertificate(int slot, Verdict verdict)
    {
        Slot& s = slots[slot];
        s.certificateRefused = true;
        if (!refusal)
            refusal = int(verdict);
        NetworkShare::ofThisThread().noteRefusal(s.reply->request().url(), trust, {verdict, s.digest});
    }

    // A request that waited for a connection whose certificate was refused fails with its
    // handshake without a verdict of its own.
    void tookRefusal(int slot)
    {
        Slot& s = slots[slot];
        if (!known || s.certificateRefused || s.reply->error() != QNetworkReply::SslHandshakeFailedError)
            return;
        const auto told = NetworkShare::ofThisThread().refusalOn(s.reply->request().url(), trust);
        if (!told)
            return;
        s.certificateRefused = true;
        s.digest = told->digest;
        if (!refusal)
            refusal = int(told->verdict);
    }

    void encrypted(int slot)
    {
        Slot& s = slots[slot];
        if (!s.reply)
            return;
        s.introduced = true;
        s.digest = digestOf(s.reply->sslConfiguration().peerCertificate());
        if (known && known->byCertificate && s.digest != known->certificate) {
            refuseCertificate(slot, Verdict::Mismatch);
            abort(slot);
        } else if (!heldToFirst(slot)) {
            abort(slot);
        } else if (known) {
            NetworkShare::ofThisThread().noteLetIn(s.reply->request().url(), trust);
        }
    }

    void finished(int slot)
    {
        Slot& s = slots[slot];
        if (s.done || !s.reply)
            return;
        s.done = true;
        s.took = s.since.isValid() ? s.since.elapsed() : 0;
        QNetworkReply* reply = s.reply;
        reply->deleteLater();
        tookRefusal(slot);
        if (s.digest.isEmpty())
            s.digest = digestOf(reply->sslConfiguration().peerCertificate());
        if (!s.tooLarge && !s.packed && reply->isOpen()) {
            s.body += reply->read(bodyLimit + 1 - s.body.size());
            if (s.body.size() > bodyLimit) {
                s.tooLarge = true;
                s.body.clear();
            }
        }
        const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (statusCode.isValid() && !s.certificateRefused)
            heldToWhatIsKnown(slot);
        const int status = statusCode.toInt();
        const QNetworkReply::NetworkError error = reply->error();
        s.refused = error == QNetworkReply::ConnectionRefusedError;
        // The network stack's transfer limit ended it: a time limit as the probe's own are.
        if ((error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) && !s.tooLarge
            && !s.packed && !s.certificateRefused)
            s.givenUp = true;
        const bool transportFailure =
            (error >= 1 && error <= 199) || error == QNetworkReply::ProtocolFailure;
        // A question that the network stack would have sent again on a new connection (SentOnce)
        // went out, and its connection closed before the answer, though the end may have come
        // before the network stack said that it went. Inside TLS, the connection came about
        // once the handshake showed a certificate.
        if (error == QNetworkReply::ContentReSendError)
            s.wentOut = true;
        s.closedUnanswered = (s.wentOut || s.introduced) && !s.givenUp && !statusCode.isValid()
            && (error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ProtocolFailure
                || error == QNetworkReply::ContentReSendError);
        if (s.tooLarge || s.packed) {
            s.answered = true;
            s.gateway = isGateway(status);
        } else if (!s.givenUp && !s.certificateRefused && !transportFailure && statusCode.isValid()) {
            s.answered = true;
            s.gateway = isGateway(status) && !isKvmdAnswer(s.body);
            s.httpsAddress = KvmProbe::httpsRedirect(reduced, status, reply->rawHeader("Location"));
            s.speaks = probe::speaksAs(probe::Question(slot), status, s.body);
        }
        s.body.clear();
        next(slot);
        if (allDone())
            judge();
    }

    bool allDone() const
    {
        for (const Slot& s : slots) {
            if (!s.done)
                return false;
        }
        return true;
    }

    void judge()
    {
        KvmProbe::Found found;
        if (refusal) {
            found.family = 4;
            found.refusal = refusal;
            for (const Slot& s : slots) {
                if (s.certificateRefused) {
                    found.certificate = s.digest;
                    break;
                }
            }
        } else {
            judgeAnswers(found);
            bool anyAsked = false;
            bool everyAskedRefused = true;
            for (const Slot& s : slots) {
                if (!s.asked)
                    continue;
                anyAsked = true;
                everyAskedRefused = everyAskedRefused && s.refused;
            }
            found.allRefused = anyAsked && everyAskedRefused;
            found.onWindowsWord = !(known && known->byCertificate) && !found.certificate.isEmpty() && !tlsErrorMet;
            const int wait = probe::greetingWaitAfter(longestQuestion(), limits.connect);
            if (probe::looksLast(looksForVnc, found.family == 4, found.allRefused, anyGivenUp(), wait <= lookedInVainFor)) {
                // A VNC server takes the connection, greets, and answers no HTTP question: one
                // whose TLS handshake came through speaks RFB inside it. It greets within the
                // time the questions took to end.
                const bool overTls = reduced.scheme() == QLatin1String("https") && anyIntroduced();
                probe::lookForVncGreeting(this, reduced, overTls, 0, limits.connect, wait,
                    [this, found](const probe::Greeting& seen) {
                        noted(seen);
                        if (!heldToFirstLook(seen))
                            return tell(refusedLook(seen));
                        tell(vncFound(seen, found));
                    });
                return;
            }
        }
        tell(found);
    }

    void tell(KvmProbe::Found found)
    {
        found.connected = lookConnected;
        for (const Slot& s : slots)
            found.connected = found.connected || s.wentOut || s.introduced || s.answered || s.certificateRefused;
        found.noTls = spokeNoTls && reduced.scheme() == QLatin1String("https");
        found.givenUp = anyGivenUp();
        answerSoon(probe, [answer = std::move(answer), found] { answer(found); });
        deleteLater();
    }

    bool anyGivenUp() const
    {
        for (const Slot& s : slots) {
            if (s.givenUp)
                return true;
        }
        return false;
    }

    bool anyIntroduced() const
    {
        for (const Slot& s : slots) {
            if (s.introduced)
                return true;
        }
        return false;
    }

    void judgeAnswers(KvmProbe::Found& found) const
    {
        for (const int slot : {JetKvmSlot, RedfishSlot, KvmdSlot}) {
            if (slots[slot].speaks) {
                found.family = slot;
                found.certificate = slots[slot].digest;
                return;
            }
        }
        if (anyAnswered()) {
            found.family = 3;
            found.onlyGatewayErrors = true;
            bool certificateTaken = false;
            for (const Slot& s : slots) {
                if (!s.answered)
                    continue;
                if (!certificateTaken) {
                    found.certificate = s.digest;
                    certificateTaken = true;
                }
                found.onlyGatewayErrors = found.onlyGatewayErrors && s.gateway;
                if (!found.httpsAddress && s.httpsAddress)
                    found.httpsAddress = s.httpsAddress;
            }
            return;
        }
        found.family = 4;
        for (const Slot& s : slots) {
            if (!s.digest.isEmpty()) {
                found.certificate = s.digest;
                return;
            }
        }
    }

    KvmProbe* probe;
    QUrl reduced;
    Limits limits;
    std::optional<KvmProbe::Known> known;
    KvmProbe::Answer answer;
    QByteArray trust;
    NetworkShare::Hold shared; // the managers stay until it has judged
    std::array<Slot, 3> slots;
    std::deque<int> waiting; // the questions not ended yet, the one under way first
    bool tlsErrorMet = false;
    bool looksForVnc = false;
    bool looksFirst = false;
    // The longest a look of this probe waited, connected, and no VNC server greeted (ms; -1 for
    // none): a later look that would wait no longer is not made.
    int lookedInVainFor = -1;
    std::optional<int> refusal;
    QByteArray firstShown; // a probe that knows nothing: the certificate its first connection showed
    bool lookConnected = false; // a look of this probe had a connection come about
    bool spokeNoTls = false;    // a look's TLS handshake was answered with what is no TLS
};

} // namespace

KvmProbe::KvmProbe(int connectLimit, int transferLimit, int totalLimit, int redfishTransferLimit, QObject* parent)
    : QObject(parent), connectLimit(connectLimit), transferLimit(transferLimit), totalLimit(totalLimit),
      redfishTransferLimit(redfishTransferLimit)
{
}

KvmProbe::KvmProbe(QObject* parent) : KvmProbe(4500, 8000, 36500, 0, parent) {}

KvmProbe::~KvmProbe() = default;

void KvmProbe::ask(const QUrl& address, Answer answer, Look look)
{
    asked(address, std::nullopt, false, look, std::move(answer));
}

void KvmProbe::askKnowing(const QUrl& address, const Known& known, Answer answer)
{
    asked(address, known, false, Look::WhereNothingAnswers, std::move(answer));
}

void KvmProbe::askWithFlag(const QUrl& address, Answer answer, Look look)
{
    asked(address, std::nullopt, true, look, std::move(answer));
}

void KvmProbe::asked(const QUrl& address, const std::optional<Known>& known, bool jetKvmOnly, Look look,
    Answer answer)
{
    const QString scheme = address.scheme();
    const bool https = scheme == QLatin1String("https");
    if (!address.isValid() || address.host(QUrl::FullyDecoded).isEmpty() || (!https && scheme != QLatin1String("http"))) {
        answerSoon(this, [answer = std::move(answer)] { answer(Found{}); });
        return;
    }
    // TLS is made ready at the first address that needs it: the add box is made at start, and
    // readying TLS loads its backend.
    if (https && !tlsReady()) {
        Found found;
        found.family = 5;
        answerSoon(this, [answer = std::move(answer), found] { answer(found); });
        return;
    }
    QUrl reduced;
    reduced.setScheme(scheme);
    reduced.setHost(address.host());
    reduced.setPort(address.port());

    auto* asking = new Asking(this, reduced, {connectLimit, transferLimit, totalLimit, redfishTransferLimit}, known,
        std::move(answer));
    if (!known)
        asking->lookForVnc(look == Look::First);
    if (jetKvmOnly) {
        asking->skip(KvmdSlot);
        asking->skip(RedfishSlot);
        asking->start({JetKvmSlot});
        return;
    }
    asking->start({KvmdSlot, RedfishSlot, JetKvmSlot});
}

} // namespace zorv::core
