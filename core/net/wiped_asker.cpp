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
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zorv::core {

// A request until its answer: the credential in a block of its own, zeroed when it is done.
struct WipedAsker::Request : std::enable_shared_from_this<Request> {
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
    bool tokenless = false; // it carries no credential (a probe of what answers)
    // What its first try got, when that one may have reached the device: told in place of
    // "not sent" should the second not go.
    std::optional<base::Error> firstTry;
    bool waits = false; // in its asker's queue, neither sent nor given up yet
    std::multimap<qint64, Request*>::iterator onClock; // its place among the waiting clocks
    bool write() const { return ask.verb != "GET"; }
    ~Request() { base::wipe(credential); }
};

struct WipedAsker::Line {
    std::unique_ptr<HttpPostLine> post;
    // The body of the write under way: a child of post, so that it lives as long as anything
    // of the connection may read it.
    QPointer<QBuffer> body;
    quint64 number = 0; // among every connection of the process, never used again
    Whose whose{}; // the mark of the credential its requests carry
    bool busy = false;
    bool used = false; // it carried a request before the one under way
    bool behind = false; // an answer it carried was refused: it is cut
    qint64 idleSince = 0; // on the pool's clock, since its last answer
    qint64 busySince = 0; // on the pool's clock, since the request under way went
    // The request under way is a slow asker's, sent while one that is not slow asked of late.
    bool slowBeside = false;
    quint64 carrying = 0; // the asker of the request under way
    QByteArray shown;              // the pinned certificate's DER, once its connection showed it
    std::vector<quint64> toldTo;   // the askers told of it
    // The connection is cut at once (nobody is left to hear its answer); the object goes on a
    // later turn, as it may be in the middle of telling its answer.
    ~Line()
    {
        if (post) {
            QObject::disconnect(post.get(), nullptr, nullptr, nullptr);
            post->abort();
            post.release()->deleteLater();
        }
    }
};

// How long of late an asker's, or a credential's, requests held the host's connections:
// milliseconds, halved every halfLife.
struct WipedAsker::Share {
    static constexpr double halfLife = 30000;
    double used = 0;
    qint64 at = 0;
    double of(qint64 now) const { return used * std::exp2(-double(std::max<qint64>(now - at, 0)) / halfLife); }
    void add(qint64 now, double ms)
    {
        used = of(now) + ms;
        at = now;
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
    // The requests waiting, by asker, each asker's in the order they go. One given up while it
    // waited is no longer waiting (waits) and leaves its queue once it comes to its front.
    using Queues = std::map<quint64, std::deque<std::shared_ptr<Request>>>;
    Queues waiting;
    // The GETs waiting, by credential (none listed with none).
    std::map<Whose, int> getsWaiting;
    // When the clocks of the requests waiting end, soonest first (patient ones have none).
    std::multimap<qint64, Request*> clocks;
    std::map<quint64, Share> askerShares;
    std::map<Whose, Share> credentialShares;
    // Per asker, how many of its requests done last that carried a credential were answered
    // within slowAfter of going, without one between that took longer or ended unanswered.
    std::map<quint64, int> quickRuns;
    static constexpr int quickAfter = 2;
    // When each asker, and each credential (none listed with none), last sent a request, while
    // that is less than presentFor ago.
    struct Asked {
        qint64 at = 0;
        Whose whose{}; // the credential its last request carried
    };
    std::map<quint64, Asked> askedAt;
    std::map<Whose, qint64> credentialAskedAt;
    // The last pass left a request waiting beside room kept for others, or a slow asker's.
    bool heldBack = false;
    // Wakes the pool when the clock of a request still waiting ends, or an idle connection may
    // be let go for it.
    QTimer waitClock;

    // Where a request may go now: on a kept connection, on a new one (in the room an idle one
    // left, where named), or nowhere yet.
    struct Place {
        Line* line = nullptr;
        Line* room = nullptr;
        bool waits = false;
    };
    // The pool at one moment: the connections each credential holds, the askers with a request
    // under way slowAfter or longer, how many connections carry requests of slow askers,
    // whether an asker that is not slow asked of late, and how many credentials that asked of
    // late hold none.
    struct Crowd {
        std::map<Whose, int> holds;
        std::set<quint64> late;
        int hanging = 0;
        std::map<Whose, int> hangingOf;
        bool quickNear = false;
        std::set<Whose> quickOf; // credentials of askers that are not slow and asked of late
        int linelessNear = 0; // credentials that asked of late holding no connection
        int holdsOf(const Whose& whose) const
        {
            const auto found = holds.find(whose);
            return found == holds.end() ? 0 : found->second;
        }
    };

    ~Pool();
    // The pools alive now, by key; GUI thread only.
    static QHash<QString, std::weak_ptr<Pool>>& all();
    void pump();
    void enqueue(std::shared_ptr<Request> request, bool first);
    void leaveWaiting(Request& request);
    static Request* firstWaiting(Queues::iterator queue);
    std::vector<Request*> fairOrder(qint64 now);
    Crowd crowdAt(qint64 now) const;
    bool slow(quint64 asker, const Crowd& crowd) const
    {
        const auto run = quickRuns.find(asker);
        return run == quickRuns.end() || run->second < quickAfter || crowd.late.count(asker) > 0;
    }
    Place placeFor(const Request& request, qint64 now, const Crowd& crowd) const;
    static bool reusable(const Line& line, qint64 now);
    bool letGoOfSpentLines(qint64 now);
    void giveUpLate();
    void armWaitClock();
    void notSent(const std::shared_ptr<Request>& request);
    static qint64 roomNeeded(const Request& request, bool fresh);
    Line& newLine(const Request& first);
    void start(Line& line, std::shared_ptr<Request> request, qint64 now);
    void charge(const Line& line, qint64 now, bool askerHere);
    void answered(HttpPostLine* post, const std::shared_ptr<Request>& request, base::Result<DeviceAsker::Reply> reply);
    void lineLost(const Line* lost);
    void refuse(quint64 number);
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
    const auto queue = pool->waiting.find(id);
    if (queue != pool->waiting.end()) {
        for (const auto& request : queue->second)
            pool->leaveWaiting(*request);
        pool->waiting.erase(queue);
    }
    pool->askerShares.erase(id);
    pool->quickRuns.erase(id);
    pool->askedAt.erase(id);
}

int WipedAsker::linesOpen() const
{
    return int(pool->lines.size());
}

int WipedAsker::linesOfSlowOnes() const
{
    return int(std::count_if(pool->lines.begin(), pool->lines.end(),
                             [](const std::unique_ptr<Line>& line) { return line->busy && line->slowBeside; }));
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
    request->tokenless = credential.isEmpty();
    request->answer = std::move(answer);
    request->since = pool->clock();
    const int quiet = ask.timeout > 0 ? ask.timeout : paces.transfer;
    request->total = ask.total > 0 ? ask.total : qint64(paces.reach) + paces.wait + quiet;
    // Time spent waiting for a free connection counts against the give-up clock, unless the
    // request is patient.
    if (!ask.patient)
        request->clockEnds = request->since + request->total;
    pool->askedAt[id] = {request->since, request->whose};
    if (!request->tokenless)
        pool->credentialAskedAt[request->whose] = request->since;
    pool->enqueue(std::move(request), false);
    pool->pump();
}

void WipedAsker::refuse(const DeviceAsker::Reply& reply)
{
    if (reply.cameOn != 0)
        pool->refuse(reply.cameOn);
}

qint64 WipedAsker::Pool::roomNeeded(const Request& request, bool fresh)
{
    const qint64 answer = request.total / 4;
    return fresh ? answer + std::min<qint64>(request.paces.reach, request.total / 4) : answer;
}

// An asker's requests go in the order it sent them, but for one sent once more after a kept
// connection lost it: that one goes first.
void WipedAsker::Pool::enqueue(std::shared_ptr<Request> request, bool first)
{
    request->waits = true;
    if (!request->write())
        ++getsWaiting[request->whose];
    request->onClock = request->clockEnds != LLONG_MAX ? clocks.emplace(request->clockEnds, request.get()) : clocks.end();
    auto& queue = waiting[request->askerId];
    if (first)
        queue.push_front(std::move(request));
    else
        queue.push_back(std::move(request));
}

// The request waits no longer: its credential's count and its clock let go of it. It leaves its
// asker's queue when it comes to its front.
void WipedAsker::Pool::leaveWaiting(Request& request)
{
    if (!request.waits)
        return;
    request.waits = false;
    if (!request.write()) {
        const auto count = getsWaiting.find(request.whose);
        if (--count->second == 0)
            getsWaiting.erase(count);
    }
    if (request.onClock != clocks.end()) {
        clocks.erase(request.onClock);
        request.onClock = clocks.end();
    }
}

// The asker's first request still waiting (null when none is): those given up while they
// waited leave its queue here.
WipedAsker::Request* WipedAsker::Pool::firstWaiting(Queues::iterator queue)
{
    auto& requests = queue->second;
    while (!requests.empty() && !requests.front()->waits)
        requests.pop_front();
    return requests.empty() ? nullptr : requests.front().get();
}

// The first waiting request of each asker, the one whose credential, and then whose asker,
// held the connections least of late first (requests under way counted for the time they
// have held theirs so far), the one waiting longest among equals. It costs as much as the
// askers with requests waiting, however many requests each has.
std::vector<WipedAsker::Request*> WipedAsker::Pool::fairOrder(qint64 now)
{
    std::map<quint64, double> askerHeld;
    std::map<Whose, double> credentialHeld;
    for (const auto& line : lines) {
        if (line->busy) {
            askerHeld[line->carrying] += double(now - line->busySince);
            credentialHeld[line->whose] += double(now - line->busySince);
        }
    }
    const auto shareOf = [now](const auto& shares, const auto& held, const auto& key) {
        const auto found = shares.find(key);
        const auto holding = held.find(key);
        return (found == shares.end() ? 0.0 : found->second.of(now)) + (holding == held.end() ? 0.0 : holding->second);
    };
    struct Turn {
        Request* request;
        double credential;
        double asker;
    };
    std::vector<Turn> turns;
    turns.reserve(waiting.size());
    for (auto queue = waiting.begin(); queue != waiting.end();) {
        Request* const first = firstWaiting(queue);
        if (!first) {
            queue = waiting.erase(queue);
            continue;
        }
        turns.push_back({first, shareOf(credentialShares, credentialHeld, first->whose),
                         shareOf(askerShares, askerHeld, queue->first)});
        ++queue;
    }
    // Requests without a credential are no user's: they take their turns with the least
    // served credential's.
    double least = -1;
    for (const Turn& turn : turns) {
        if (!turn.request->tokenless && (least < 0 || turn.credential < least))
            least = turn.credential;
    }
    for (Turn& turn : turns) {
        if (turn.request->tokenless)
            turn.credential = std::max(least, 0.0);
    }
    std::sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) {
        if (a.credential != b.credential)
            return a.credential < b.credential;
        if (a.asker != b.asker)
            return a.asker < b.asker;
        if (a.request->since != b.request->since)
            return a.request->since < b.request->since;
        return a.request->askerId < b.request->askerId;
    });
    std::vector<Request*> order;
    order.reserve(turns.size());
    for (const Turn& turn : turns)
        order.push_back(turn.request);
    return order;
}

// An idle connection a request of its own credential may go on: kept open, and idle less long
// than a device may close it in.
bool WipedAsker::Pool::reusable(const Line& line, qint64 now)
{
    return !line.busy && line.post->keptOpen() && now - line.idleSince < getReuseWithin;
}

// An asker is slow until two requests of its in a row carrying a credential were answered
// within slowAfter of going, again once one took longer or ended unanswered, and while one
// under way has taken that long so far.
WipedAsker::Pool::Crowd WipedAsker::Pool::crowdAt(qint64 now) const
{
    Crowd crowd;
    for (const auto& line : lines) {
        ++crowd.holds[line->whose];
        if (line->busy && now - line->busySince >= slowAfter)
            crowd.late.insert(line->carrying);
    }
    for (const auto& line : lines) {
        if (line->busy && (line->slowBeside || slow(line->carrying, crowd))) {
            ++crowd.hanging;
            ++crowd.hangingOf[line->whose];
        }
    }
    for (const auto& [asker, asked] : askedAt) {
        if (now - asked.at < presentFor && !slow(asker, crowd)) {
            crowd.quickNear = true;
            crowd.quickOf.insert(asked.whose);
        }
    }
    for (const auto& [whose, at] : credentialAskedAt) {
        if (now - at < presentFor && crowd.holds.count(whose) == 0)
            ++crowd.linelessNear;
    }
    return crowd;
}

// A GET goes on the idle connection of its own credential idle longest (one opened for a
// moment when requests came together is kept in use with the others, rather than standing
// idle until it may not be used again); a connection never carries another credential's. A
// new connection is made where the pool has room (but for room kept for credentials that asked
// of late and hold none, so that one asking now and then finds room once its connection stood
// idle too long), or, in a full pool, in the room of an idle connection let go for it: a write's own credential's, or another credential's that holds more
// of the host's connections than the request's own (so that a credential asking now and then
// keeps its one connection beside one asking without pause), when the request is a write, when
// that credential has nothing waiting while the request's own holds none (its connection would
// stand idle), or once the request has waited an eighth of its clock (however much that
// credential asks).
// The requests of slow askers hold all but one connection at most while an asker that is not
// slow asked of late, and all but one of those their credential holds or may have while one
// of its own did: a guest whose answers come late, or never, leaves room for those the host
// answers at once, of its own credential or another's.
WipedAsker::Pool::Place WipedAsker::Pool::placeFor(const Request& request, qint64 now, const Crowd& crowd) const
{
    if (mostLines > 1 && slow(request.askerId, crowd)) {
        if (crowd.quickNear && crowd.hanging >= mostLines - 1)
            return {nullptr, nullptr, true};
        // Of the connections its credential holds or may have, one is left to its quick ones.
        const int others = int(lines.size()) - crowd.holdsOf(request.whose);
        const auto hanging = crowd.hangingOf.find(request.whose);
        if (crowd.quickOf.count(request.whose) > 0 && hanging != crowd.hangingOf.end()
            && hanging->second >= mostLines - others - 1)
            return {nullptr, nullptr, true};
    }
    if (!request.write()) {
        Line* own = nullptr;
        for (const auto& kept : lines) {
            if (kept->whose == request.whose && reusable(*kept, now) && (!own || kept->idleSince < own->idleSince))
                own = kept.get();
        }
        if (own)
            return {own};
    }
    // The room left is kept for credentials that asked of late and hold no connection, one
    // each, but for a request of a credential holding none itself.
    const int mine = crowd.holdsOf(request.whose);
    const int room = mostLines - int(lines.size());
    if (room > 0 && (mine == 0 || room - 1 >= crowd.linelessNear))
        return {};
    const bool waitedLong = now - request.since >= request.total / 8;
    Line* idle = nullptr;
    bool idleWanted = false;
    for (const auto& kept : lines) {
        if (kept->busy)
            continue;
        const bool wanted = getsWaiting.count(kept->whose) > 0;
        if (kept->whose != request.whose) {
            if (crowd.holdsOf(kept->whose) <= mine)
                continue;
            if (!request.write() && !waitedLong && (wanted || mine > 0))
                continue;
        }
        // Those of credentials with nothing waiting first, then the one idle longest.
        if (!idle || (idleWanted && !wanted) || (idleWanted == wanted && kept->idleSince < idle->idleSince)) {
            idle = kept.get();
            idleWanted = wanted;
        }
    }
    if (idle)
        return {nullptr, idle};
    return {nullptr, nullptr, true};
}

// Idle connections the device closed, or that stood idle too long to be used again, go;
// true when any went.
bool WipedAsker::Pool::letGoOfSpentLines(qint64 now)
{
    return std::erase_if(lines, [now](const std::unique_ptr<Line>& kept) {
        return !kept->busy && (!kept->post->keptOpen() || now - kept->idleSince >= getReuseWithin);
    }) > 0;
}

// Sends what may go now, one request at a time in the fair order: each costs as much as the
// askers and connections, never the requests waiting.
void WipedAsker::Pool::pump()
{
    giveUpLate();
    heldBack = false;
    const qint64 started = clock();
    std::erase_if(askedAt, [started](const auto& asked) { return started - asked.second.at >= presentFor; });
    std::erase_if(credentialAskedAt, [started](const auto& asked) { return started - asked.second >= presentFor; });
    // Worked out once and kept up as requests go.
    std::optional<Crowd> crowd;
    while (!waiting.empty()) {
        const qint64 now = clock();
        if (letGoOfSpentLines(now))
            crowd.reset();
        // Nothing goes while every connection of a full pool is busy.
        if (int(lines.size()) >= mostLines
            && std::all_of(lines.begin(), lines.end(), [](const std::unique_ptr<Line>& kept) { return kept->busy; }))
            break;
        Request* next = nullptr;
        Place place;
        if (!crowd)
            crowd = crowdAt(now);
        heldBack = false;
        for (Request* candidate : fairOrder(now)) {
            place = placeFor(*candidate, now, *crowd);
            if (!place.waits) {
                next = candidate;
                break;
            }
            heldBack = heldBack || slow(candidate->askerId, *crowd) || int(lines.size()) < mostLines;
        }
        if (!next)
            break;
        // The first of its asker's queue.
        auto queue = waiting.find(next->askerId);
        std::shared_ptr<Request> request = std::move(queue->second.front());
        queue->second.pop_front();
        if (queue->second.empty())
            waiting.erase(queue);
        leaveWaiting(*request);
        // A request whose clock leaves no room for what this connection needs is not sent.
        if (request->clockEnds - now < roomNeeded(*request, place.line == nullptr)) {
            notSent(request);
            continue;
        }
        if (place.room) {
            std::erase_if(lines, [&place](const std::unique_ptr<Line>& kept) { return kept.get() == place.room; });
            crowd = crowdAt(now);
        }
        if (!place.line && crowd->holds[request->whose]++ == 0 && credentialAskedAt.count(request->whose) > 0)
            --crowd->linelessNear;
        const bool slowOne = slow(request->askerId, *crowd);
        if (slowOne) {
            ++crowd->hanging;
            ++crowd->hangingOf[request->whose];
        }
        Line& carrier = place.line ? *place.line : newLine(*request);
        carrier.slowBeside = slowOne && crowd->quickNear && mostLines > 1;
        start(carrier, std::move(request), now);
    }
    armWaitClock();
}

// Requests still waiting when their clocks end are given up where they wait.
void WipedAsker::Pool::giveUpLate()
{
    const qint64 now = clock();
    std::vector<std::shared_ptr<Request>> late;
    while (!clocks.empty() && clocks.begin()->first <= now) {
        Request& request = *clocks.begin()->second;
        late.push_back(request.shared_from_this());
        leaveWaiting(request);
    }
    for (const auto& request : late)
        notSent(request);
}

// The pool looks again when the clock of a waiting request ends, and while requests wait beside
// an idle connection, when it may no longer be used or a request has waited long enough to
// have it let go.
void WipedAsker::Pool::armWaitClock()
{
    if (waiting.empty()) {
        waitClock.stop();
        return;
    }
    const qint64 now = clock();
    qint64 soonest = clocks.empty() ? LLONG_MAX : clocks.begin()->first;
    bool idle = false;
    for (const auto& kept : lines) {
        if (kept->busy || !kept->post->keptOpen())
            continue;
        idle = true;
        if (kept->idleSince + getReuseWithin > now)
            soonest = std::min(soonest, kept->idleSince + getReuseWithin);
    }
    if (idle) {
        for (auto queue = waiting.begin(); queue != waiting.end();) {
            if (const Request* first = firstWaiting(queue)) {
                if (first->since + first->total / 8 > now)
                    soonest = std::min(soonest, first->since + first->total / 8);
                ++queue;
            } else {
                queue = waiting.erase(queue);
            }
        }
    }
    // A request held back looks again when what held it back may no longer count: an asker or
    // a credential that asked is no longer near, or a request under way turns slow.
    if (heldBack) {
        for (const auto& [asker, asked] : askedAt) {
            if (asked.at + presentFor > now)
                soonest = std::min(soonest, asked.at + presentFor);
        }
        for (const auto& [whose, at] : credentialAskedAt) {
            if (at + presentFor > now)
                soonest = std::min(soonest, at + presentFor);
        }
        for (const auto& kept : lines) {
            if (kept->busy && kept->busySince + slowAfter > now)
                soonest = std::min(soonest, kept->busySince + slowAfter);
        }
    }
    if (soonest == LLONG_MAX) {
        waitClock.stop();
        return;
    }
    waitClock.start(int(std::clamp<qint64>(soonest - now, 1, INT_MAX)));
}

// Told on a later turn: the request was never sent, or, when its first try may have reached
// the device, what that try got.
void WipedAsker::Pool::notSent(const std::shared_ptr<Request>& request)
{
    base::wipe(request->credential);
    WipedAsker* const asker = request->asker.data();
    if (!asker || !request->answer)
        return;
    base::Error told = request->firstTry ? *request->firstTry : waitedTooLong();
    answerSoon(asker, [answer = std::move(request->answer), told = std::move(told)] { answer(told, false); });
}

WipedAsker::Line& WipedAsker::Pool::newLine(const Request& first)
{
    static quint64 lastNumber = 0;
    auto line = std::make_unique<Line>();
    line->number = ++lastNumber;
    line->whose = first.whose;
    line->post = std::make_unique<HttpPostLine>(
        where, HttpPostLine::Paces{first.paces.reach, std::max(first.paces.transfer, 1), INT_MAX}, way);
    Line* const made = line.get();
    QObject::connect(line->post.get(), &HttpPostLine::showedItsCertificate, line->post.get(),
                     [made](const QByteArray& der) { made->shown = der; });
    QObject::connect(line->post.get(), &HttpPostLine::keptLineLost, line->post.get(),
                     [self = weak_from_this(), made] {
                         if (const auto pool = self.lock())
                             pool->lineLost(made);
                     });
    lines.push_back(std::move(line));
    return *lines.back();
}

void WipedAsker::Pool::start(Line& line, std::shared_ptr<Request> request, qint64 now)
{
    const DeviceAsker::Ask& ask = request->ask;
    HttpPostLine::Post post;
    post.verb = ask.verb;
    post.path = ask.path;
    post.query = ask.query;
    post.type = ask.type;
    post.limit = ask.limit;
    post.headers = ask.headers;
    // A write's connection carries nothing after it: the device is asked to close it.
    post.keep = !request->write();
    post.headLentWhole = true;
    post.sharedLine = true;
    post.wantAsSent = ask.wantAsSent;
    post.quiet = ask.timeout > 0 ? ask.timeout : request->paces.transfer;
    const qint64 waited = ask.patient ? 0 : now - request->since;
    post.total = int(std::clamp<qint64>(request->total - waited, 1, INT_MAX));
    if (ask.verb != "GET" && ask.verb != "DELETE") {
        line.body = new QBuffer(line.post.get());
        line.body->setData(ask.body);
        line.body->open(QIODevice::ReadOnly);
        post.body = line.body;
    }
    line.busy = true;
    line.busySince = now;
    line.carrying = request->askerId;
    line.whose = request->whose;
    HttpPostLine* carrier = line.post.get();
    carrier->send(post, request->credential,
                  [self = weak_from_this(), carrier, request](base::Result<DeviceAsker::Reply> reply) {
                      if (const auto pool = self.lock())
                          pool->answered(carrier, request, std::move(reply));
                  });
}

// The time the request under way held the connection counts to its asker and credential.
void WipedAsker::Pool::charge(const Line& line, qint64 now, bool askerHere)
{
    const double held = double(std::max<qint64>(now - line.busySince, 1));
    if (askerHere)
        askerShares[line.carrying].add(now, held);
    credentialShares[line.whose].add(now, held);
    std::erase_if(credentialShares, [now](const auto& share) { return share.second.of(now) < 0.5; });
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
    const qint64 now = clock();
    WipedAsker* asker = request->asker.data();
    charge(line, now, asker != nullptr);
    const qint64 took = now - line.busySince;
    const bool behind = line.behind;
    // Cut as it ran behind: what came of the request is nothing it may take.
    if (behind)
        reply = base::Error("dropped", "The connection this went on was let go, as the device's answers on it came "
                                       "out of turn");
    const bool statusCame = !behind && (reply.ok() || post->answerStatus() != 0);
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
    const quint64 number = line.number;
    line.busy = false;
    line.slowBeside = false;
    line.used = true;
    line.idleSince = now;
    delete line.body; // the line let go of it with its answer
    // The device may close a kept connection as a request goes out on it: a GET that heard
    // nothing goes once more, the connection let go; as does one on a connection cut as it ran
    // behind.
    const bool tried = !request->write() && !statusCame
        && (behind || (wasKept && reply.error().is("dropped")));
    const bool lost = !reply && !statusCame && !request->again && (reply.error().is("line_made_anew") || tried);
    // A probe of what answers tells nothing of how the device answers about a guest, nor does a
    // first request with the credential alone (its sign-in may be answered at once while every
    // request about the guest hangs).
    if (asker && !lost && statusCame && took < slowAfter) {
        if (!request->tokenless)
            quickRuns[request->askerId] = std::min(quickRuns[request->askerId] + 1, quickAfter);
    } else if (asker && !lost) {
        quickRuns.erase(request->askerId);
    }
    if (behind || !post->keptOpen())
        lines.erase(found); // post goes on a later turn
    if (!shownNow.isEmpty())
        Q_EMIT asker->showedItsCertificate(shownNow);
    if (lost && request->asker) {
        request->again = true;
        if (tried)
            request->firstTry = reply.error();
        enqueue(request, true);
        pump();
        return;
    }
    Answer told = std::move(request->answer);
    base::wipe(request->credential);
    if (reply)
        reply->cameOn = number;
    if (request->asker && told)
        told(std::move(reply), statusCame);
    pump();
}

// The kept connection ended between two requests: it goes, and its place may be taken.
void WipedAsker::Pool::lineLost(const Line* lost)
{
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [lost](const std::unique_ptr<Line>& line) { return line.get() == lost; });
    if (found == lines.end() || (*found)->busy)
        return;
    lines.erase(found);
    pump();
}

void WipedAsker::Pool::refuse(quint64 number)
{
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [number](const std::unique_ptr<Line>& line) { return line->number == number; });
    if (found == lines.end())
        return;
    if ((*found)->busy) {
        // The answer of the request under way is told when the cut is heard.
        (*found)->behind = true;
        (*found)->post->abort();
        return;
    }
    lines.erase(found);
    pump();
}

} // namespace zorv::core
