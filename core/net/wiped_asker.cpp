#include "core/net/wiped_asker.h"

#include "core/net/answer_soon.h"
#include "core/net/line_roads.h"
#include "core/net/wiped_asker_pool.h"

#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <array>

namespace zorv::core {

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

} // namespace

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
    for (const bool writes : {false, true}) {
        const auto queue = pool->waiting.find(Pool::queueOf(id, writes));
        if (queue == pool->waiting.end())
            continue;
        for (const auto& request : queue->second)
            pool->leaveWaiting(*request);
        pool->waiting.erase(queue);
    }
    pool->records.erase(id);
    pool->askedAt.erase(id);
}

int WipedAsker::linesOpen() const
{
    return int(pool->lines.size());
}

int WipedAsker::linesOfWrites() const
{
    return int(std::count_if(pool->lines.begin(), pool->lines.end(),
                             [](const std::unique_ptr<Line>& line) { return line->busy && line->writing; }));
}

int WipedAsker::linesOfSlowOnes() const
{
    return int(std::count_if(pool->lines.begin(), pool->lines.end(),
                             [](const std::unique_ptr<Line>& line) { return line->busy && line->slowBeside; }));
}

int WipedAsker::linesOf(const QByteArray& credential) const
{
    const Whose whose = credentialMark(credential);
    return int(std::count_if(pool->lines.begin(), pool->lines.end(),
                             [&whose](const std::unique_ptr<Line>& line) { return line->whose == whose; }));
}

int WipedAsker::underWay() const
{
    return int(std::count_if(pool->lines.begin(), pool->lines.end(),
                             [this](const std::unique_ptr<Line>& line) { return line->busy && line->carrying == id; }));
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
    pool->enqueue(std::move(request), false);
    pool->pump();
}

void WipedAsker::refuse(const DeviceAsker::Reply& reply)
{
    if (reply.cameOn != 0)
        pool->refuse(reply.cameOn);
}

} // namespace zorv::core
