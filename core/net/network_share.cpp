#include "core/net/network_share.h"

#include "core/net/thread_owned.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

namespace zorv::core {

namespace {

// A manager closes a connection that stayed idle for two minutes; a line's trust is kept a
// while longer before another trust may take the line on that manager.
constexpr qint64 forgetAfter = 150000;
// How often at most every line is looked at for trusts to forget.
constexpr qint64 sweepEvery = 60000;

// Seconds a device's connections stay open after the last request on them.
constexpr int idleSeconds = 3;

QString lineOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QLatin1String("://") + url.host(QUrl::FullyEncoded).toLower() + u':' + QString::number(port);
}

thread_local QPointer<NetworkShare> threadsShare;

void endTheApplicationsShare()
{
    delete threadsShare.data();
}

} // namespace

void closeWhenIdle(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, idleSeconds);
}

NetworkShare::NetworkShare(Clock given, QObject* parent) : QObject(parent), clock(std::move(given))
{
    if (!clock) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        clock = [since] { return since->elapsed(); };
    }
    sweptAt = clock();
}

NetworkShare::~NetworkShare()
{
    // The managers take their replies along; what the replies would tell of their end no
    // longer matters.
    for (const NetworkAccess& manager : access) {
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
            disconnect(reply, nullptr, this, nullptr);
    }
    access.clear();
}

NetworkShare& NetworkShare::ofThisThread()
{
    return threadOwned(threadsShare, [](QObject* parent) {
        if (parent) {
            // The application's share goes while the application object is still whole and
            // before the network end thread does (exit routines run last added first), so that
            // its managers close their connections there.
            (void)networkEnd();
            qAddPostRoutine(endTheApplicationsShare);
        }
        return new NetworkShare({}, parent);
    });
}

QByteArray NetworkShare::plainTrust()
{
    return QByteArrayLiteral("plain");
}

QByteArray NetworkShare::pinTrust(const QByteArray& pin)
{
    return "pin " + pin.toHex();
}

QByteArray NetworkShare::systemTrust(const QString& verifiedName)
{
    return "system " + verifiedName.toLower().toUtf8();
}

QByteArray NetworkShare::anyTrust()
{
    return QByteArrayLiteral("any");
}

void NetworkShare::noteRefusal(const QUrl& url, const QByteArray& trust, const Refusal& refusal)
{
    refusals.insert(lineOf(url) + u' ' + QString::fromLatin1(trust), refusal);
}

void NetworkShare::noteLetIn(const QUrl& url, const QByteArray& trust)
{
    if (!refusals.isEmpty())
        refusals.remove(lineOf(url) + u' ' + QString::fromLatin1(trust));
}

std::optional<NetworkShare::Refusal> NetworkShare::refusalOn(const QUrl& url, const QByteArray& trust) const
{
    const auto found = refusals.constFind(lineOf(url) + u' ' + QString::fromLatin1(trust));
    if (found == refusals.cend())
        return std::nullopt;
    return *found;
}

NetworkShare::Hold::Hold(NetworkShare* held) : share(held)
{
    ++share->holds;
}

NetworkShare::Hold::Hold(Hold&& other) noexcept : share(std::exchange(other.share, nullptr))
{
}

NetworkShare::Hold& NetworkShare::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        letGo();
        share = std::exchange(other.share, nullptr);
    }
    return *this;
}

NetworkShare::Hold::~Hold()
{
    letGo();
}

void NetworkShare::Hold::letGo()
{
    NetworkShare* const held = std::exchange(share, nullptr).data();
    if (!held)
        return;
    // At once: the next user (a wall made right after this one ended) starts afresh rather than
    // beside managers that carry the lines of the last one.
    --held->holds;
    held->endIfUnused();
}

NetworkShare::Hold NetworkShare::hold()
{
    return Hold(this);
}

int NetworkShare::managersOfThisThread()
{
    return threadsShare ? threadsShare->managers() : 0;
}

void NetworkShare::endWhenUnused()
{
    if (holds > 0 || repliesAlive > 0 || access.empty() || endPosted)
        return;
    // Later, not now: a reply may be going as part of its manager's own end.
    endPosted = true;
    QMetaObject::invokeMethod(this, &NetworkShare::endIfUnused, Qt::QueuedConnection);
}

void NetworkShare::endIfUnused()
{
    endPosted = false;
    if (holds > 0 || repliesAlive > 0 || access.empty())
        return;
    // The kept connections go with their managers, so no trust needs keeping for them.
    lines.clear();
    refusals.clear();
    access.clear();
}

int NetworkShare::linesOf(int manager) const
{
    int count = 0;
    for (const QList<Line>& bound : lines) {
        for (const Line& line : bound)
            count += line.manager == manager;
    }
    return count;
}

bool NetworkShare::forgettable(const Line& line) const
{
    return line.replies == 0 && clock() - line.idleSince > forgetAfter;
}

void NetworkShare::forgetIdle()
{
    sweptAt = clock();
    for (auto it = lines.begin(); it != lines.end();) {
        it->removeIf([this](const Line& line) { return forgettable(line); });
        it = it->isEmpty() ? lines.erase(it) : std::next(it);
    }
}

int NetworkShare::managerFor(const QString& line, const QByteArray& trust)
{
    if (clock() - sweptAt > sweepEvery)
        forgetIdle();
    QList<Line>& bound = lines[line];
    for (const Line& taken : bound) {
        if (taken.trust == trust)
            return taken.manager;
    }
    bound.removeIf([this](const Line& taken) { return forgettable(taken); });

    // The least busy manager that does not carry this line yet; a new one when each of them
    // carries its share of lines already.
    std::vector<int> load(access.size(), 0);
    for (const QList<Line>& others : std::as_const(lines)) {
        for (const Line& other : others)
            ++load[std::size_t(other.manager)];
    }
    int chosen = -1;
    for (int manager = 0; manager < int(access.size()); ++manager) {
        const bool free = std::none_of(bound.cbegin(), bound.cend(),
            [manager](const Line& taken) { return taken.manager == manager; });
        if (free && (chosen < 0 || load[std::size_t(manager)] < load[std::size_t(chosen)]))
            chosen = manager;
    }
    if (chosen < 0 || load[std::size_t(chosen)] >= linesPerManager) {
        NetworkAccess made = makeNetworkAccess();
        made->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        made->setProxy(QNetworkProxy::NoProxy);
        access.push_back(std::move(made));
        chosen = int(access.size()) - 1;
    }
    bound.append(Line{chosen, trust, 0, clock()});
    return chosen;
}

void NetworkShare::held(QNetworkReply* reply, const QString& line, int manager)
{
    const auto find = [this, line, manager]() -> Line* {
        const auto bound = lines.find(line);
        if (bound == lines.end())
            return nullptr;
        for (Line& taken : *bound) {
            if (taken.manager == manager)
                return &taken;
        }
        return nullptr;
    };
    if (Line* taken = find())
        ++taken->replies;
    ++repliesAlive;
    connect(reply, &QObject::destroyed, this, [this, find] {
        if (Line* taken = find()) {
            --taken->replies;
            taken->idleSince = clock();
        }
        --repliesAlive;
        endWhenUnused();
    });
}

QNetworkReply* NetworkShare::get(const QNetworkRequest& request, const QByteArray& trust)
{
    const QString line = lineOf(request.url());
    const int manager = managerFor(line, trust);
    QNetworkReply* reply = access[std::size_t(manager)]->get(request);
    held(reply, line, manager);
    return reply;
}

QNetworkReply* NetworkShare::send(const QNetworkRequest& request, const QByteArray& verb, QIODevice* body,
                                  const QByteArray& trust)
{
    const QString line = lineOf(request.url());
    const int manager = managerFor(line, trust);
    QNetworkReply* reply = access[std::size_t(manager)]->sendCustomRequest(request, verb, body);
    held(reply, line, manager);
    return reply;
}

} // namespace zorv::core
