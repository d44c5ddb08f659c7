#include "core/net/wiped_asker.h"

#include "base/wipe.h"
#include "core/net/answer_soon.h"
#include "core/net/http_post_line.h"
#include "core/net/line_roads.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>

#include <algorithm>
#include <array>
#include <climits>
#include <deque>
#include <vector>

namespace zorv::core {

// A request until its answer: the credential in a block of its own, zeroed when it is done.
struct WipedAsker::Request {
    QPointer<WipedAsker> asker; // null once its asker is gone: the answer then tells nobody
    quint64 askerId = 0;
    DeviceAsker::Paces paces;
    DeviceAsker::Ask ask;
    QByteArray credential;
    Whose whose; // the credential's mark (credentialMark)
    Answer answer;
    qint64 since = 0;   // on the pool's clock
    qint64 clockEnds = LLONG_MAX; // on the pool's clock: given up here if still waiting then
    qint64 total = 0;   // its whole give-up clock
    bool again = false; // sent once more after a kept connection lost it
    ~Request() { base::wipe(credential); }
};

struct WipedAsker::Line {
    std::unique_ptr<HttpPostLine> post;
    // The body of the write under way: a child of post, so that it lives as long as anything
    // of the connection may read it.
    QPointer<QBuffer> body;
    Whose whose{}; // the mark of the one credential its requests carry
    bool busy = false;
    bool used = false; // it carried a request before the one under way
    qint64 idleSince = 0; // on the pool's clock, since its last answer
    QByteArray shown;              // the pinned certificate's DER, once its connection showed it
    std::vector<quint64> toldTo;   // the askers told of it
    // The connection is cut at once (nobody is left to hear its answer); the object goes on a
    // later turn, as it may be in the middle of telling its answer.
    ~Line()
    {
        if (post) {
            QObject::disconnect(post.get(), &HttpPostLine::showedItsCertificate, nullptr, nullptr);
            post->abort();
            post.release()->deleteLater();
        }
    }
};

// The connections of one host, port, trust and credential way, and the requests waiting for
// one, shared by every asker of them.
struct WipedAsker::Pool : std::enable_shared_from_this<Pool> {
    QString key;
    DeviceAsker::Where where;
    DeviceAsker::Way way;
    int mostLines = 1;
    QElapsedTimer started;
    Clock clock;
    std::vector<std::unique_ptr<Line>> lines;
    std::deque<std::shared_ptr<Request>> waiting;
    // Wakes the pool when the clock of a request still waiting ends.
    QTimer waitClock;

    ~Pool();
    // The pools alive now, by key; GUI thread only.
    static QHash<QString, std::weak_ptr<Pool>>& all();
    void pump();
    void giveUpLate();
    void armWaitClock();
    void notSent(const std::shared_ptr<Request>& request);
    Line* freeLineFor(const Request& request, qint64 now);
    static qint64 roomNeeded(const Request& request, bool fresh);
    Line& newLine(const Request& first);
    void start(Line& line, std::shared_ptr<Request> request);
    void answered(HttpPostLine* post, const std::shared_ptr<Request>& request, base::Result<DeviceAsker::Reply> reply);
};

namespace {

QString poolKey(const DeviceAsker::Where& where, const DeviceAsker::Way& way)
{
    const QUrl& address = where.address;
    return address.scheme().toLower() + u' ' + address.host(QUrl::FullyDecoded).toLower() + u' '
        + QString::number(address.port(line::defaultPort(address))) + u' '
        + (where.pinned ? QString::fromLatin1(where.pin.toHex()) : QStringLiteral("system")) + u' '
        + QString::number(int(way.kind)) + u' ' + QString::fromLatin1(way.name.toHex());
}

quint64 nextAskerId()
{
    static quint64 last = 0;
    return ++last;
}

// Which credential a request carries, without keeping it: two hashes keyed by seeds of this
// process alone, worked out on the stack, so that no copy of the credential is left in memory.
std::array<size_t, 2> credentialMark(const QByteArray& credential)
{
    static const std::array<size_t, 2> seeds{size_t(QRandomGenerator::system()->generate64()),
                                             size_t(QRandomGenerator::system()->generate64())};
    return {qHashBits(credential.constData(), size_t(credential.size()), seeds[0]),
            qHashBits(credential.constData(), size_t(credential.size()), seeds[1])};
}

base::Error waitedTooLong()
{
    return base::Error("devozid:not_sent", "The device was still busy with this program's other requests when this "
                                           "one's time was up. Nothing was sent.");
}

} // namespace

QHash<QString, std::weak_ptr<WipedAsker::Pool>>& WipedAsker::Pool::all()
{
    static QHash<QString, std::weak_ptr<Pool>> kept;
    return kept;
}

WipedAsker::Pool::~Pool()
{
    auto& all = Pool::all();
    const auto found = all.constFind(key);
    if (found != all.cend() && found->expired())
        all.erase(found);
}

WipedAsker::WipedAsker(const DeviceAsker::Where& where, const DeviceAsker::Paces& paces, const DeviceAsker::Way& way,
                       int mostLines, QObject* parent)
    : QObject(parent), paces(paces), id(nextAskerId())
{
    const QString key = poolKey(where, way);
    auto& all = Pool::all();
    pool = all.value(key).lock();
    if (!pool) {
        pool = std::make_shared<Pool>();
        pool->key = key;
        pool->where = where;
        pool->way = way;
        pool->started.start();
        Pool* const made = pool.get();
        pool->clock = [made] { return made->started.elapsed(); };
        pool->waitClock.setSingleShot(true);
        QObject::connect(&pool->waitClock, &QTimer::timeout, [made] { made->pump(); });
        all.insert(key, pool);
    }
    pool->mostLines = std::max({pool->mostLines, mostLines, 1});
}

WipedAsker::~WipedAsker()
{
    // What this asker still waits for is never sent; the pool, and its lines, go with the
    // last asker.
    std::erase_if(pool->waiting, [this](const std::shared_ptr<Request>& request) { return request->askerId == id; });
}

int WipedAsker::linesOpen() const
{
    return int(pool->lines.size());
}

void WipedAsker::useClock(Clock given)
{
    pool->clock = std::move(given);
}

void WipedAsker::send(const DeviceAsker::Ask& ask, const QByteArray& credential, Answer answer)
{
    if (ask.device || ask.unbounded) {
        answerSoon(this, [answer = std::move(answer)] { answer(DeviceAsker::invalidError(), false); });
        return;
    }
    auto request = std::make_shared<Request>();
    request->asker = this;
    request->askerId = id;
    request->paces = paces;
    request->ask = ask;
    request->credential = QByteArray(credential.constData(), credential.size());
    request->whose = credentialMark(credential);
    request->answer = std::move(answer);
    request->since = pool->clock();
    const int quiet = ask.timeout > 0 ? ask.timeout : paces.transfer;
    request->total = ask.total > 0 ? ask.total : qint64(paces.reach) + paces.wait + quiet;
    // Time spent waiting for a free connection counts against the give-up clock, unless the
    // request is patient.
    if (!ask.patient)
        request->clockEnds = request->since + request->total;
    pool->waiting.push_back(std::move(request));
    pool->pump();
}

qint64 WipedAsker::Pool::roomNeeded(const Request& request, bool fresh)
{
    const qint64 answer = request.total / 4;
    return fresh ? answer + std::min<qint64>(request.paces.reach, request.total / 4) : answer;
}

// A kept connection free for the request: open, idle for less than the request may find it
// still open after, and carrying the same credential. The one idle longest: a connection
// opened for a moment when requests came together is kept in use with the others, rather than
// standing idle until it may not be used again and the next such moment makes a new one.
WipedAsker::Line* WipedAsker::Pool::freeLineFor(const Request& request, qint64 now)
{
    // A GET may go on a connection idle longer: lost as the device closes it, it goes once more.
    const qint64 within = request.ask.verb == "GET" ? getReuseWithin : reuseWithin;
    Line* found = nullptr;
    for (const auto& kept : lines) {
        const bool usable = !kept->busy && kept->post->keptOpen() && now - kept->idleSince < within
            && kept->whose == request.whose;
        if (usable && (!found || kept->idleSince < found->idleSince))
            found = kept.get();
    }
    return found;
}

void WipedAsker::Pool::pump()
{
    giveUpLate();
    while (!waiting.empty()) {
        const qint64 now = clock();
        const Request& first = *waiting.front();
        Line* line = freeLineFor(first, now);
        const Line* room = nullptr; // an idle connection let go for a new one
        if (!line) {
            // A connection the device closed between two requests, or that stood idle too
            // long for this one, is let go.
            const qint64 within = first.ask.verb == "GET" ? getReuseWithin : reuseWithin;
            std::erase_if(lines, [now, within](const std::unique_ptr<Line>& kept) {
                return !kept->busy && (!kept->post->keptOpen() || now - kept->idleSince >= within);
            });
            if (int(lines.size()) >= mostLines) {
                // At most one idle connection of another credential makes room, the one idle
                // longest; else the request waits for a connection to come free.
                const auto idle = std::min_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
                    return !a->busy && (b->busy || a->idleSince < b->idleSince);
                });
                if (idle == lines.end() || (*idle)->busy)
                    break;
                room = idle->get();
            }
        }
        std::shared_ptr<Request> request = std::move(waiting.front());
        waiting.pop_front();
        // A request whose clock leaves no room for what this connection needs is not sent.
        if (request->clockEnds - now < roomNeeded(*request, line == nullptr)) {
            notSent(request);
            continue;
        }
        if (room)
            std::erase_if(lines, [room](const std::unique_ptr<Line>& kept) { return kept.get() == room; });
        Line& carrier = line ? *line : newLine(*request);
        start(carrier, std::move(request));
    }
    armWaitClock();
}

// Requests still waiting when their clocks end are given up where they wait.
void WipedAsker::Pool::giveUpLate()
{
    const qint64 now = clock();
    std::vector<std::shared_ptr<Request>> late;
    std::erase_if(waiting, [&](const std::shared_ptr<Request>& request) {
        if (request->clockEnds > now)
            return false;
        late.push_back(request);
        return true;
    });
    for (const auto& request : late)
        notSent(request);
}

void WipedAsker::Pool::armWaitClock()
{
    qint64 soonest = LLONG_MAX;
    for (const auto& request : waiting)
        soonest = std::min(soonest, request->clockEnds);
    if (soonest == LLONG_MAX) {
        waitClock.stop();
        return;
    }
    waitClock.start(int(std::clamp<qint64>(soonest - clock(), 1, INT_MAX)));
}

// Told on a later turn: the request was never sent.
void WipedAsker::Pool::notSent(const std::shared_ptr<Request>& request)
{
    base::wipe(request->credential);
    WipedAsker* const asker = request->asker.data();
    if (!asker || !request->answer)
        return;
    answerSoon(asker, [told = std::move(request->answer)] { told(waitedTooLong(), false); });
}

WipedAsker::Line& WipedAsker::Pool::newLine(const Request& first)
{
    auto line = std::make_unique<Line>();
    line->whose = first.whose;
    line->post = std::make_unique<HttpPostLine>(
        where, HttpPostLine::Paces{first.paces.reach, std::max(first.paces.transfer, 1), INT_MAX}, way);
    Line* const made = line.get();
    QObject::connect(line->post.get(), &HttpPostLine::showedItsCertificate, line->post.get(),
                     [made](const QByteArray& der) { made->shown = der; });
    lines.push_back(std::move(line));
    return *lines.back();
}

void WipedAsker::Pool::start(Line& line, std::shared_ptr<Request> request)
{
    const DeviceAsker::Ask& ask = request->ask;
    HttpPostLine::Post post;
    post.verb = ask.verb;
    post.path = ask.path;
    post.query = ask.query;
    post.type = ask.type;
    post.limit = ask.limit;
    post.headers = ask.headers;
    post.keep = true;
    post.headLentWhole = true;
    post.sharedLine = true;
    post.wantAsSent = ask.wantAsSent;
    post.quiet = ask.timeout > 0 ? ask.timeout : request->paces.transfer;
    const qint64 waited = ask.patient ? 0 : clock() - request->since;
    post.total = int(std::clamp<qint64>(request->total - waited, 1, INT_MAX));
    if (ask.verb != "GET" && ask.verb != "DELETE") {
        line.body = new QBuffer(line.post.get());
        line.body->setData(ask.body);
        line.body->open(QIODevice::ReadOnly);
        post.body = line.body;
    }
    line.busy = true;
    HttpPostLine* carrier = line.post.get();
    carrier->send(post, request->credential,
                  [self = weak_from_this(), carrier, request](base::Result<DeviceAsker::Reply> reply) {
                      if (const auto pool = self.lock())
                          pool->answered(carrier, request, std::move(reply));
                  });
}

void WipedAsker::Pool::answered(HttpPostLine* post, const std::shared_ptr<Request>& request,
                                base::Result<DeviceAsker::Reply> reply)
{
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [post](const std::unique_ptr<Line>& line) { return line->post.get() == post; });
    if (found == lines.end())
        return;
    // The answer may end the last asker, and the pool with it, before this is done.
    const std::shared_ptr<Pool> keep = shared_from_this();
    Line& line = **found;
    WipedAsker* asker = request->asker.data();
    const bool statusCame = reply.ok() || post->answerStatus() != 0;
    if (asker && !reply && (reply.error().is("cert_mismatch") || reply.error().is("cert_invalid"))
        && !post->refusedDigest().isEmpty())
        asker->refused = post->refusedDigest();
    QByteArray shownNow;
    if (asker && !line.shown.isEmpty()
        && std::find(line.toldTo.begin(), line.toldTo.end(), request->askerId) == line.toldTo.end()) {
        line.toldTo.push_back(request->askerId);
        shownNow = line.shown;
    }
    const bool wasKept = line.used;
    line.busy = false;
    line.used = true;
    line.idleSince = clock();
    delete line.body; // the line let go of it with its answer
    // The device may close a kept connection as a request goes out on it: a GET that heard
    // nothing goes once more, the connection let go.
    const bool lost = !reply && !statusCame && !request->again
        && (reply.error().is("line_made_anew") // nothing was sent
            || (wasKept && reply.error().is("dropped") && request->ask.verb == "GET"));
    if (!post->keptOpen())
        lines.erase(found); // post goes on a later turn
    if (!shownNow.isEmpty())
        Q_EMIT asker->showedItsCertificate(shownNow);
    if (lost && request->asker) {
        request->again = true;
        waiting.push_front(request);
        pump();
        return;
    }
    Answer told = std::move(request->answer);
    base::wipe(request->credential);
    if (request->asker && told)
        told(std::move(reply), statusCame);
    pump();
}

} // namespace zorv::core
