#include "core/net/wiped_asker_pool.h"

#include "core/net/answer_soon.h"

#include <algorithm>
#include <climits>

namespace zorv::core {

namespace {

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

qint64 WipedAsker::Pool::roomNeeded(const Request& request, bool fresh)
{
    const qint64 answer = request.total / 4;
    return fresh ? answer + std::min<qint64>(request.paces.reach, request.total / 4) : answer;
}

// An asker's reads go in the order it sent them, as do its writes, but for one sent once more
// after a kept connection lost it: that one goes first.
void WipedAsker::Pool::enqueue(std::shared_ptr<Request> request, bool first)
{
    request->waits = true;
    ++waitingOf[request->whose];
    writesWaiting += request->write() ? 1 : 0;
    request->onClock = request->clockEnds != LLONG_MAX ? clocks.emplace(request->clockEnds, request.get()) : clocks.end();
    auto& queue = waiting[queueOf(request->askerId, request->write())];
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
    writesWaiting -= request.write() ? 1 : 0;
    const auto count = waitingOf.find(request.whose);
    if (--count->second == 0)
        waitingOf.erase(count);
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

// An idle connection a request of its own credential may go on: kept open, and idle less long
// than a device may close it in.
bool WipedAsker::Pool::reusable(const Line& line, qint64 now)
{
    return !line.busy && line.post->keptOpen() && now - line.idleSince < getReuseWithin;
}

// Slow while a request of its under way has held its connection slowAfter or longer, and from
// one that took that long or ended unanswered until two in a row are quick; quick after two in
// a row; new before either.
WipedAsker::Pool::Speed WipedAsker::Pool::speedOf(quint64 asker, const Crowd& crowd) const
{
    if (crowd.late.count(asker) > 0)
        return slow;
    const auto record = records.find(asker);
    if (record == records.end())
        return fresh;
    if (record->second.quick >= quickAfter)
        return quick;
    return record->second.slow ? slow : fresh;
}

WipedAsker::Pool::Crowd WipedAsker::Pool::crowdAt(qint64 now) const
{
    Crowd crowd;
    for (const auto& line : lines) {
        Side& side = crowd.of(line->whose);
        ++side.holds;
        if (line->busy) {
            ++side.busy;
            if (line->writing)
                ++crowd.writes;
            if (now - line->busySince >= slowAfter)
                crowd.late.insert(line->carrying);
        }
    }
    for (const auto& [asker, asked] : askedAt) {
        const int speed = speedOf(asker, crowd);
        Side& side = crowd.of(asked.whose);
        side.quickest = std::max(side.quickest, speed);
        crowd.quickest = std::max(crowd.quickest, speed);
    }
    for (const auto& line : lines) {
        if (!line->busy || line->writing)
            continue;
        const Speed speed = speedOf(line->carrying, crowd);
        if (line->slowBeside || speed < crowd.quickest) {
            ++crowd.behind;
            ++crowd.of(line->whose).behind;
        }
        if (speed < quick || line->slowBeside)
            ++crowd.of(line->whose).unproven;
        if (speed == fresh && !line->slowBeside && records.count(line->carrying) > 0) {
            ++crowd.fresh;
            ++crowd.of(line->whose).fresh;
        }
    }
    for (const auto& [whose, count] : waitingOf)
        crowd.of(whose).waits = true;
    return crowd;
}

// The one rule that shares the host's connections.
//
// Order: the first waiting read and the first waiting write of each asker are looked at in turn,
// the credential with the fewest connections under way first; within a credential by how long each
// has waited, a quicker asker's counted as if it had waited aheadBy longer than a less quick one's
// (quick, new, slow) and an asker's each request under way as aheadBy less: so no request waits
// behind newer ones of its credential by more than a few aheadBy, however many quicker ones keep
// coming.
//
// Caps, in force from the first request: a read of an asker never heard waits while its
// credential's reads of askers not known quick hold all but one of the pool's connections or its
// share; while an asker quicker than a request's own asked of late, the reads of the less quick
// hold all but one of the pool's connections at most (all but one for each other credential with
// such an asker, up to half the pool), and of their credential's share all but one where the
// quicker one is their credential's, else the share (the pool's connections over the credentials
// with requests waiting or under way).
//
// Place: a GET goes on its credential's idle connection idle longest, else a request on a new one
// where the pool has room, else in the room of an idle connection let go for it. Its own
// credential's is let go for a write. Another's is let go only where the request would otherwise
// wait much longer than a handshake costs: at once where its credential holds none, else once the
// other's stood idle settledAfter, where it has more requests waiting than connections or (after
// handOverAfter) holds only busy ones while the other has none under way; and the other has nothing
// waiting or holds more than its share while the request's own holds less and not merely one less
// (so that two never hand one connection to and fro); once its credential has held none for
// takeTurnAfter, from one holding any, while it waits; for a write at once; those with nothing
// waiting and then the one idle longest first. A write finding no connection to take goes on one
// made beside the pool's (as many again at most): a write waits behind no read.
//
// It costs as much as the askers waiting and the connections, however many requests each asker has.
WipedAsker::Pool::Choice WipedAsker::Pool::choose(qint64 now, Crowd& crowd)
{
    struct Turn {
        Request* request;
        int credentialBusy;
        qint64 rank; // lower goes first
        Speed speed;
    };
    std::vector<Turn> turns;
    turns.reserve(waiting.size());
    for (auto queue = waiting.begin(); queue != waiting.end();) {
        Request* const first = firstWaiting(queue);
        if (!first) {
            queue = waiting.erase(queue);
            continue;
        }
        const int askerBusy = int(std::count_if(lines.begin(), lines.end(), [first](const std::unique_ptr<Line>& line) {
            return line->busy && line->carrying == first->askerId;
        }));
        const Speed speed = speedOf(first->askerId, crowd);
        turns.push_back({first, crowd.of(first->whose).busy,
                         first->since + (quick - speed + askerBusy) * aheadBy, speed});
        ++queue;
    }
    std::sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) {
        if (a.credentialBusy != b.credentialBusy)
            return a.credentialBusy < b.credentialBusy;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.request->askerId < b.request->askerId;
    });
    const int present = std::max(crowd.present(), 1);
    const int share = (mostLines + present - 1) / present;
    for (const Turn& turn : turns) {
        Request& request = *turn.request;
        const Side& own = crowd.of(request.whose);
        const bool write = request.write();
        const bool behind = !write && mostLines > 1 && turn.speed < crowd.quickest;
        // A new asker answered once, quickly: neither slow nor one never heard.
        const bool fresh = !write && mostLines > 1 && turn.speed == Pool::fresh && records.count(request.askerId) > 0;
        const bool untried = !write && mostLines > 1 && turn.speed == Pool::fresh && !fresh;
        if (behind) {
            // A read of an asker answered once, quickly, counts those of such askers only: it
            // goes before the slow ones and those never heard; theirs count every read less
            // quick than the quickest.
            const int limit = std::max(1, share - (turn.speed < own.quickest ? 1 : 0));
            // A connection is left to each other credential with a quicker asker of late (half
            // the pool at most), one at least.
            const int others = int(std::count_if(crowd.sides.begin(), crowd.sides.end(), [&](const Side& side) {
                return side.whose != request.whose && side.quickest > turn.speed;
            }));
            const int left = std::clamp(others, 1, std::max(1, mostLines / 2));
            const bool full = fresh ? crowd.fresh >= mostLines - 1 || own.fresh >= limit
                                    : crowd.behind >= mostLines - left || own.behind >= limit;
            if (full) {
                heldBack = true;
                continue;
            }
        }
        if (untried && (own.unproven >= mostLines - 1 || own.unproven >= share)) {
            heldBack = true;
            continue;
        }
        if (!write) {
            Line* kept = nullptr;
            for (const auto& line : lines) {
                if (line->whose == request.whose && reusable(*line, now) && (!kept || line->idleSince < kept->idleSince))
                    kept = line.get();
            }
            if (kept)
                return {&request, kept, nullptr, behind && !fresh, fresh, !write && turn.speed < quick};
        }
        if (int(lines.size()) < mostLines)
            return {&request, nullptr, nullptr, behind && !fresh, fresh, !write && turn.speed < quick};
        // How long its credential has gone without a connection, while it had requests waiting.
        const auto lineless = linelessSince.find(request.whose);
        const qint64 withoutOne = own.holds == 0 && lineless != linelessSince.end()
            ? now - std::max(lineless->second, request.since)
            : 0;
        const qint64 waited = now - request.since;
        Line* idle = nullptr;
        bool idleWanted = true;
        for (const auto& line : lines) {
            if (line->busy)
                continue;
            const Side& theirs = crowd.of(line->whose);
            bool letGo = false;
            if (line->whose == request.whose)
                letGo = write;
            else if (write)
                letGo = true;
            else if (!theirs.waits
                     || (theirs.holds > share && own.holds < share && own.holds + 1 < theirs.holds)) {
                // A connection its credential used a moment ago is likely to be used again soon.
                const bool settled = now - line->idleSince >= settledAfter;
                letGo = own.holds == 0
                    || (settled && (waitingOf[request.whose] > own.holds
                                    || (own.holds == own.busy && waited >= handOverAfter && theirs.busy == 0)));
                if (!letGo && own.holds == own.busy)
                    handOverAt = std::min(handOverAt, std::max(request.since + handOverAfter, line->idleSince + settledAfter));
            } else if (own.holds == 0) {
                letGo = withoutOne >= takeTurnAfter;
                if (!letGo)
                    handOverAt = std::min(handOverAt, now - withoutOne + takeTurnAfter);
            }
            if (letGo && (!idle || (idleWanted && !theirs.waits)
                          || (idleWanted == theirs.waits && line->idleSince < idle->idleSince))) {
                idle = line.get();
                idleWanted = theirs.waits;
            }
        }
        if (idle)
            return {&request, nullptr, idle, behind && !fresh, fresh, !write && turn.speed < quick};
        if (write && crowd.writes < mostLines)
            return {&request, nullptr, nullptr, false, false};
    }
    return {};
}

// Idle connections the device closed, or that stood idle too long to be used again, go;
// true when any went.
bool WipedAsker::Pool::letGoOfSpentLines(qint64 now)
{
    return std::erase_if(lines, [now](const std::unique_ptr<Line>& kept) {
        return !kept->busy && (!kept->post->keptOpen() || now - kept->idleSince >= getReuseWithin);
    }) > 0;
}

// Sends what may go now, one request at a time by the rule: each costs as much as the askers
// and connections, never the requests waiting.
void WipedAsker::Pool::pump()
{
    giveUpLate();
    heldBack = false;
    handOverAt = LLONG_MAX;
    const qint64 started = clock();
    std::erase_if(askedAt, [started](const auto& asked) { return started - asked.second.at >= presentFor; });
    // Worked out once and kept up as requests go.
    std::optional<Crowd> crowd;
    while (!waiting.empty()) {
        const qint64 now = clock();
        if (letGoOfSpentLines(now))
            crowd.reset();
        // Nothing goes while every connection of a full pool is busy, but for a write.
        if (writesWaiting == 0 && int(lines.size()) >= mostLines
            && std::all_of(lines.begin(), lines.end(), [](const std::unique_ptr<Line>& kept) { return kept->busy; }))
            break;
        if (!crowd) {
            crowd = crowdAt(now);
            noteLineless(*crowd, now);
        }
        heldBack = false;
        handOverAt = LLONG_MAX;
        const Choice choice = choose(now, *crowd);
        if (!choice.request)
            break;
        // The first of its asker's queue.
        auto queue = waiting.find(queueOf(choice.request->askerId, choice.request->write()));
        std::shared_ptr<Request> request = std::move(queue->second.front());
        queue->second.pop_front();
        if (queue->second.empty())
            waiting.erase(queue);
        leaveWaiting(*request);
        Side& own = crowd->of(request->whose);
        own.waits = waitingOf.count(request->whose) > 0;
        // A request whose clock leaves no room for what this connection needs is not sent.
        if (request->clockEnds - now < roomNeeded(*request, choice.line == nullptr)) {
            notSent(request);
            continue;
        }
        if (choice.room) {
            --crowd->of(choice.room->whose).holds;
            std::erase_if(lines, [&choice](const std::unique_ptr<Line>& kept) { return kept.get() == choice.room; });
        }
        if (!choice.line)
            ++own.holds;
        ++own.busy;
        if (choice.behind || (choice.fresh && crowd->quickest > Pool::fresh)) {
            ++own.behind;
            ++crowd->behind;
        }
        if (choice.fresh) {
            ++own.fresh;
            ++crowd->fresh;
        }
        if (choice.unproven)
            ++own.unproven;
        if (request->write())
            ++crowd->writes;
        Line& carrier = choice.line ? *choice.line : newLine(*request);
        carrier.slowBeside = choice.behind;
        start(carrier, std::move(request), now);
    }
    if (crowd)
        noteLineless(*crowd, clock());
    armWaitClock();
}

// Keeps since when each credential with requests waiting has held no connection, and nothing of
// the others.
void WipedAsker::Pool::noteLineless(const Crowd& crowd, qint64 now)
{
    std::erase_if(linelessSince, [this](const auto& kept) {
        const bool holds = std::any_of(lines.begin(), lines.end(),
                                       [&kept](const std::unique_ptr<Line>& line) { return line->whose == kept.first; });
        return holds || waitingOf.count(kept.first) == 0;
    });
    for (const auto& waiting : waitingOf) {
        const auto& whose = waiting.first;
        const bool holds = std::any_of(crowd.sides.begin(), crowd.sides.end(),
                                       [&whose](const Side& side) { return side.whose == whose && side.holds > 0; });
        if (!holds)
            linelessSince.emplace(whose, now);
    }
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

// The pool looks again when the clock of a waiting request ends, when an idle connection may
// no longer be used (its room may be taken), and, while a request is held back for a quicker
// asker, when an asker that asked is no longer near or a request under way turns slow.
void WipedAsker::Pool::armWaitClock()
{
    if (waiting.empty()) {
        waitClock.stop();
        return;
    }
    const qint64 now = clock();
    qint64 soonest = clocks.empty() ? LLONG_MAX : clocks.begin()->first;
    const auto atTheLatest = [&soonest, now](qint64 at) {
        if (at > now)
            soonest = std::min(soonest, at);
    };
    for (const auto& kept : lines) {
        if (!kept->busy && kept->post->keptOpen())
            atTheLatest(kept->idleSince + getReuseWithin);
        else if (kept->busy && heldBack)
            atTheLatest(kept->busySince + slowAfter);
    }
    if (heldBack) {
        for (const auto& [asker, asked] : askedAt)
            atTheLatest(asked.at + presentFor);
    }
    if (handOverAt != LLONG_MAX)
        atTheLatest(handOverAt);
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
    line.writing = request->write();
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
    line.writing = false;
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
    if (asker && !lost) {
        Record& record = records[request->askerId];
        if (!statusCame || took >= slowAfter)
            record = Record{0, true};
        else if (!request->tokenless)
            record.quick = std::min(record.quick + 1, quickAfter);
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
