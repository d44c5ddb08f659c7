#include "core/wall/kvm_probe.h"

#include "core/net/answer_soon.h"
#include "core/net/http_response_reader.h"
#include "core/net/tls_checks.h"
#include "core/net/tls_verdicts.h"
#include "core/wall/kvm_probe_answers.h"
#include "core/wall/kvm_probe_question.h"
#include "core/wall/vnc_greeting.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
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
    QByteArray notHttp; // what made an answer begun as HTTP unreadable, where it was
    QByteArray digest;
    std::optional<QUrl> httpsAddress;
    QPointer<probe::QuestionLine> line;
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
        : QObject(probe), probe(probe), reduced(reduced), limits(limits), known(known), answer(std::move(answer))
    {
    }

    // The questions under way end with it, telling it nothing.
    ~Asking() override
    {
        for (Slot& s : slots)
            delete s.line.data();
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
    // until the first is closed.
    void ask(int slot)
    {
        waiting.push_back(slot);
        if (waiting.size() == 1)
            send(slot);
    }

private:
    // The question under way has ended: the next one goes, unless no connection to the
    // device was made at all, or what took it said nothing of an answer until a time limit;
    // then the others would fare the same, and those not asked end as it did.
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
        const bool silent = last.givenUp && !last.answered;
        const probe::AfterQuestion then =
            probe::afterQuestion(noConnection || silent, refusal.has_value(), looksForVnc, last.closedUnanswered);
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

    // Each question goes on a connection of its own, read by the program's own reader: the head
    // of its answer is held to that reader's limit, as the body to bodyLimit, and a device that
    // sends header lines without end is refused there. Nothing is sent twice, and none rides a
    // connection another request left: each one's certificate and its TLS errors are seen afresh.
    void send(int slot)
    {
        Slot& s = slots[slot];
        const int transfer = slot == RedfishSlot ? std::max(limits.transfer, limits.redfishTransfer) : limits.transfer;
        std::optional<QSslConfiguration> tls;
        if (pinned())
            tls = pinnedOnly(QSslConfiguration::defaultConfiguration());
        probe::QuestionLine::Events events;
        events.wentOut = [this, slot] { slots[slot].wentOut = true; };
        events.tlsErrors = [this, slot](const QList<QSslError>& errors) { tlsErrors(slot, errors); };
        events.encrypted = [this, slot] { encrypted(slot); };
        events.finished = [this, slot] { finished(slot); };
        auto* line = new probe::QuestionLine(
            reduced, QString::fromLatin1(slotPaths[slot]), bodyLimit, transfer, tls, std::move(events), this);
        s.line = line;
        s.asked = true;
        s.since.start();

        // A question whose connection (its handshake, over TLS) did not come about by the connect
        // limit is given up then.
        QTimer::singleShot(limits.connect, this, [this, slot] {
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
        line->start();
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
        if (probe::QuestionLine* line = slots[slot].line)
            line->abort();
    }

    void giveUp(int slot)
    {
        Slot& s = slots[slot];
        if (s.done || !s.line || s.line->isFinished())
            return;
        s.givenUp = true;
        abort(slot);
    }

    bool pinned() const { return reduced.scheme() == QLatin1String("https") && known && known->byCertificate; }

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

    void tlsErrors(int slot, const QList<QSslError>& errors)
    {
        Slot& s = slots[slot];
        if (!s.line)
            return;
        tlsErrorMet = true;
        s.introduced = true;
        const QSslConfiguration shown = s.line->sslConfiguration();
        s.digest = digestOf(shown.peerCertificate());
        if (!known) {
            // A probe that knows nothing takes any certificate, the first one it met.
            if (heldToFirst(slot))
                s.line->ignoreTlsErrors();
            return;
        }
        const Verdict verdict = connectionVerdict(shown, errors, known->byCertificate, known->certificate);
        if (verdict == Verdict::Pinned) {
            s.line->ignoreTlsErrors();
            return;
        }
        refuseCertificate(slot, verdict);
    }

    // The slot's connection showed a certificate that is not let in: its handshake fails, and
    // nothing was sent on it.
    void refuseCertificate(int slot, Verdict verdict)
    {
        Slot& s = slots[slot];
        s.certificateRefused = true;
        if (!refusal)
            refusal = int(verdict);
    }

    void encrypted(int slot)
    {
        Slot& s = slots[slot];
        if (!s.line)
            return;
        s.introduced = true;
        s.digest = digestOf(s.line->sslConfiguration().peerCertificate());
        if (pinned() && s.digest != known->certificate) {
            refuseCertificate(slot, Verdict::Mismatch);
            abort(slot);
        } else if (!heldToFirst(slot)) {
            abort(slot);
        }
    }

    void finished(int slot)
    {
        Slot& s = slots[slot];
        if (s.done || !s.line)
            return;
        s.done = true;
        s.took = s.since.isValid() ? s.since.elapsed() : 0;
        probe::QuestionLine* line = s.line;
        line->deleteLater();
        using End = probe::QuestionLine::End;
        const End end = line->end();
        if (s.digest.isEmpty() && reduced.scheme() == QLatin1String("https"))
            s.digest = digestOf(line->sslConfiguration().peerCertificate());
        const int status = line->status();
        s.refused = end == End::Refused;
        // Nothing came for the transfer limit: a time limit as the probe's own are.
        if (end == End::Silent && !s.certificateRefused)
            s.givenUp = true;
        s.tooLarge = end == End::TooLarge;
        s.packed = end == End::Packed;
        // The connection ended without an HTTP answer once the question was taken (or, inside
        // TLS, once the handshake showed a certificate): closed, or answered with what is no HTTP.
        s.closedUnanswered =
            (s.wentOut || s.introduced) && !s.givenUp && status == 0 && (end == End::Cut || end == End::NotHttp);
        if (!s.givenUp && !s.certificateRefused)
            readAnswer(slot, *line, status);
        next(slot);
        if (allDone())
            judge();
    }

    // What a question's answer says, where one came (whole, or refused by the reader).
    void readAnswer(int slot, const probe::QuestionLine& line, int status)
    {
        using End = probe::QuestionLine::End;
        Slot& s = slots[slot];
        if (s.tooLarge || s.packed) {
            s.answered = true;
            s.gateway = isGateway(status);
        } else if (line.end() == End::NotHttp && status != 0) {
            // It began as HTTP and broke the reader's rules (a head without end among them).
            s.answered = true;
            s.notHttp = line.notHttpDetail();
        } else if (line.end() == End::Whole) {
            s.answered = true;
            const QByteArray body = line.body();
            s.gateway = isGateway(status) && !isKvmdAnswer(body);
            s.httpsAddress = KvmProbe::httpsRedirect(reduced, status, line.header("Location"));
            s.speaks = probe::speaksAs(probe::Question(slot), status, body);
        }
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
                if (found.notHttp.isEmpty())
                    found.notHttp = s.notHttp;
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
