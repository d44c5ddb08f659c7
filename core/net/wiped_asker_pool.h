#pragma once

// The inner parts of the wiped askers: a request until its answer, a connection of the pool, and
// the pool of one host's connections with the rule that shares them (wiped_asker_pool.cpp).
#include "core/net/wiped_asker.h"

#include "base/wipe.h"
#include "core/net/http_post_line.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>
#include <array>
#include <climits>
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
    // The request under way is of an asker less quick than one that asked of late as it went.
    bool slowBeside = false;
    bool writing = false; // the request under way is a write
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
    // The requests waiting, by asker (its reads apart from its writes: a write waits behind no
    // read), each in the order they go. One given up while it waited is no longer waiting
    // (waits) and leaves its queue once it comes to its front.
    using Queues = std::map<quint64, std::deque<std::shared_ptr<Request>>>;
    Queues waiting;
    static quint64 queueOf(quint64 asker, bool write) { return asker * 2 + (write ? 1 : 0); }
    int writesWaiting = 0;
    // How many requests wait, by credential.
    std::map<Whose, int> waitingOf;
    // When the clocks of the requests waiting end, soonest first (patient ones have none).
    std::multimap<qint64, Request*> clocks;
    // How quick each asker was: how many of its requests done last that carried a credential
    // were answered within slowAfter of going, without one between that took longer or ended
    // unanswered, and whether one before them did.
    struct Record {
        int quick = 0;
        bool slow = false;
    };
    std::map<quint64, Record> records;
    static constexpr int quickAfter = 2;
    // When each asker last sent a request, and the credential it carried, while that is less
    // than presentFor ago.
    struct Asked {
        qint64 at = 0;
        Whose whose{};
    };
    std::map<quint64, Asked> askedAt;
    // Since when each credential with requests waiting has held no connection.
    std::map<Whose, qint64> linelessSince;
    // The last pass held a request back for a quicker asker.
    bool heldBack = false;
    // When a request the last pass left waiting may have another credential's idle connection.
    qint64 handOverAt = LLONG_MAX;
    // Wakes the pool when the clock of a request still waiting ends, an idle connection may no
    // longer be used, or what held a request back may no longer hold.
    QTimer waitClock;

    enum Speed { slow, fresh, quick };
    // One credential at one moment.
    struct Side {
        Whose whose{};
        int holds = 0;  // connections open
        int busy = 0;   // of them with a request under way
        int behind = 0; // of those, carrying requests behind a quicker asker's (below)
        int unproven = 0; // of those, carrying reads of askers not known quick
        int fresh = 0;    // of those, carrying reads of askers not heard yet
        int quickest = slow; // of its askers that asked of late
        bool waits = false;
    };
    // The pool at one moment: its credentials, the askers with a request under way slowAfter
    // or longer, the quickest asker that asked of late and the connections carrying requests of
    // askers less quick than it, or sent while one was.
    struct Crowd {
        std::deque<Side> sides; // a deque: one found stays where it is as others are added
        std::set<quint64> late;
        int quickest = slow;
        int behind = 0;
        int writes = 0;  // connections carrying writes
        int fresh = 0;   // connections carrying reads of askers not heard yet
        Side& of(const Whose& whose)
        {
            for (Side& side : sides) {
                if (side.whose == whose)
                    return side;
            }
            sides.push_back(Side{whose});
            return sides.back();
        }
        // Credentials with requests waiting or under way.
        int present() const
        {
            return int(std::count_if(sides.begin(), sides.end(),
                                     [](const Side& side) { return side.busy > 0 || side.waits; }));
        }
    };
    // The request to go next, and where: on a kept connection, on a new one (in the room an
    // idle one left, where named); behind a quicker asker's.
    struct Choice {
        Request* request = nullptr;
        Line* line = nullptr;
        Line* room = nullptr;
        bool behind = false;
        bool fresh = false;    // of an asker answered once, quickly
        bool unproven = false; // of an asker not known quick
    };

    ~Pool();
    // The pools alive now, by key; GUI thread only.
    static QHash<QString, std::weak_ptr<Pool>>& all();
    void pump();
    void enqueue(std::shared_ptr<Request> request, bool first);
    void leaveWaiting(Request& request);
    static Request* firstWaiting(Queues::iterator queue);
    Speed speedOf(quint64 asker, const Crowd& crowd) const;
    Crowd crowdAt(qint64 now) const;
    Choice choose(qint64 now, Crowd& crowd);
    void noteLineless(const Crowd& crowd, qint64 now);
    static bool reusable(const Line& line, qint64 now);
    bool letGoOfSpentLines(qint64 now);
    void giveUpLate();
    void armWaitClock();
    void notSent(const std::shared_ptr<Request>& request);
    static qint64 roomNeeded(const Request& request, bool fresh);
    Line& newLine(const Request& first);
    void start(Line& line, std::shared_ptr<Request> request, qint64 now);
    void answered(HttpPostLine* post, const std::shared_ptr<Request>& request, base::Result<DeviceAsker::Reply> reply);
    void lineLost(const Line* lost);
    void refuse(quint64 number);
};


} // namespace zorv::core
