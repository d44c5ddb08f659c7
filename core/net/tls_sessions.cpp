#include "core/net/tls_sessions.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace zorv::core::tls {

namespace {

// More places than a wall reaches at once; past it the kept sessions start afresh.
constexpr qsizetype mostPlaces = 512;

struct Kept {
    QByteArray session;
    qint64 shownAt = 0;
};

struct Sessions {
    QMutex mutex;
    QHash<QString, Kept> kept;
    // Refusals are counted over every place: a place's entry holds the count at its last one.
    quint64 refusals = 0;
    QHash<QString, quint64> refusedAt;
    // Lines that started before this count lapsed when the refusals were let go of.
    quint64 floor = 0;
    QElapsedTimer steady;
    std::function<qint64()> clock;

    qint64 now()
    {
        if (clock)
            return clock();
        if (!steady.isValid())
            steady.start();
        return steady.elapsed();
    }
    bool holds(const QString& place, quint64 era) const { return era >= floor && refusedAt.value(place) <= era; }
};

Sessions& sessions()
{
    static Sessions s;
    return s;
}

} // namespace

QString sessionPlace(const QString& host, quint16 port, bool pinned, const QByteArray& pinnedDigest)
{
    return host.toLower() + u':' + QString::number(port) + u' '
        + (pinned ? QString::fromLatin1(pinnedDigest.toHex()) : QStringLiteral("system"));
}

Offer offerFor(const QString& place)
{
    Sessions& s = sessions();
    QMutexLocker lock(&s.mutex);
    Offer offer;
    offer.era = s.refusals;
    offer.takenAt = s.now();
    const auto found = s.kept.constFind(place);
    if (found != s.kept.cend() && s.now() - found->shownAt < resumedFor) {
        offer.session = found->session;
        offer.shownAt = found->shownAt;
    }
    return offer;
}

void keepSession(const QString& place, const QByteArray& session, const Offer& taken)
{
    Sessions& s = sessions();
    QMutexLocker lock(&s.mutex);
    if (session.isEmpty() || !s.holds(place, taken.era))
        return;
    const qint64 shownAt = taken.session.isEmpty() ? s.now() : taken.shownAt;
    const auto found = s.kept.constFind(place);
    if (found != s.kept.cend() && found->shownAt > shownAt)
        return;
    if (s.kept.size() >= mostPlaces && found == s.kept.cend())
        s.kept.clear();
    s.kept.insert(place, Kept{session, shownAt});
}

void forgetPlace(const QString& place)
{
    Sessions& s = sessions();
    QMutexLocker lock(&s.mutex);
    s.kept.remove(place);
    ++s.refusals;
    if (s.refusedAt.size() >= mostPlaces && !s.refusedAt.contains(place)) {
        s.refusedAt.clear();
        s.floor = s.refusals;
    }
    s.refusedAt.insert(place, s.refusals);
}

bool trustHolds(const QString& place, quint64 era)
{
    Sessions& s = sessions();
    QMutexLocker lock(&s.mutex);
    return s.holds(place, era);
}

bool mayCarry(const QString& place, const Offer& taken)
{
    Sessions& s = sessions();
    QMutexLocker lock(&s.mutex);
    return s.holds(place, taken.era) && s.now() - taken.judgedSince() < resumedFor;
}

void useClock(std::function<qint64()> clock)
{
    Sessions& s = sessions();
    QMutexLocker lock(&s.mutex);
    s.clock = std::move(clock);
}

} // namespace zorv::core::tls
