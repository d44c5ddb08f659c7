#include "core/net/wiped_asker.h"

#include "base/wipe.h"
#include "core/net/answer_soon.h"
#include "core/net/http_post_line.h"
#include "core/net/line_roads.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <algorithm>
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
    Answer answer;
    qint64 since = 0;   // on the pool's clock
    bool again = false; // sent once more after a kept connection lost it
    ~Request() { base::wipe(credential); }
};

struct WipedAsker::Line {
    std::unique_ptr<HttpPostLine> post;
    std::unique_ptr<QBuffer> body;
    bool busy = false;
    bool used = false; // it carried a request before the one under way
    qint64 idleSince = 0; // on the pool's clock, since its last answer
    QByteArray shown;              // the pinned certificate's DER, once its connection showed it
    std::vector<quint64> toldTo;   // the askers told of it
    // Goes on a later turn: it may be in the middle of telling its answer.
    ~Line()
    {
        if (post) {
            QObject::disconnect(post.get(), &HttpPostLine::showedItsCertificate, nullptr, nullptr);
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

    ~Pool();
    // The pools alive now, by key; GUI thread only.
    static QHash<QString, std::weak_ptr<Pool>>& all();
    void pump();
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
    request->answer = std::move(answer);
    request->since = pool->clock();
    pool->waiting.push_back(std::move(request));
    pool->pump();
}

void WipedAsker::Pool::pump()
{
    while (!waiting.empty()) {
        const qint64 now = clock();
        // A GET may go on a connection idle longer: lost as the device closes it, it goes once more.
        const qint64 within = waiting.front()->ask.verb == "GET" ? getReuseWithin : reuseWithin;
        const auto usable = [now, within](const std::unique_ptr<Line>& line) {
            return !line->busy && line->post->keptOpen() && now - line->idleSince < within;
        };
        // The one idle longest: a connection opened for a moment when requests came together
        // is kept in use with the others, rather than standing idle until it may not be
        // used again and the next such moment makes a new one.
        Line* line = nullptr;
        for (const auto& kept : lines)
            if (usable(kept) && (!line || kept->idleSince < line->idleSince))
                line = kept.get();
        if (!line) {
            // A connection the device closed between two requests, or that stood idle too
            // long for this one, is let go.
            std::erase_if(lines, [&](const std::unique_ptr<Line>& kept) { return !kept->busy && !usable(kept); });
            if (int(lines.size()) >= mostLines)
                return;
            line = &newLine(*waiting.front());
        }
        std::shared_ptr<Request> request = std::move(waiting.front());
        waiting.pop_front();
        start(*line, std::move(request));
    }
}

WipedAsker::Line& WipedAsker::Pool::newLine(const Request& first)
{
    auto line = std::make_unique<Line>();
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
    const qint64 total = ask.total > 0 ? ask.total : qint64(request->paces.reach) + request->paces.wait + post.quiet;
    // Time spent waiting for a free connection counts against the give-up clock, unless the
    // request is patient.
    const qint64 waited = ask.patient ? 0 : clock() - request->since;
    post.total = int(std::clamp<qint64>(total - waited, 1, INT_MAX));
    if (ask.verb != "GET" && ask.verb != "DELETE") {
        line.body = std::make_unique<QBuffer>();
        line.body->setData(ask.body);
        line.body->open(QIODevice::ReadOnly);
        post.body = line.body.get();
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
    line.body.reset(); // the line let go of it with its answer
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
