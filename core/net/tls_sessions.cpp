#include "core/net/tls_sessions.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace zorv::core::tls {

namespace {

// More places than a wall reaches at once; past it the kept sessions start afresh.
constexpr qsizetype mostPlaces = 512;

struct Sessions {
    QMutex mutex;
    QHash<QString, QByteArray> kept;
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

QByteArray sessionFor(const QString& place)
{
    Sessions& s = sessions();
    QMutexLocker lock(&s.mutex);
    return s.kept.value(place);
}

void keepSession(const QString& place, const QByteArray& session)
{
    Sessions& s = sessions();
    QMutexLocker lock(&s.mutex);
    if (session.isEmpty()) {
        s.kept.remove(place);
        return;
    }
    if (s.kept.size() >= mostPlaces && !s.kept.contains(place))
        s.kept.clear();
    s.kept.insert(place, session);
}

} // namespace zorv::core::tls
