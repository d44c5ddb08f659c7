#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace zorv::core::tls {

// The TLS sessions devices handed out, kept for the next line to the same place so that it
// resumes the session rather than making a whole handshake. A place is a host, its port and
// how its certificate is trusted (the pinned digest, or the system's word): a session is only
// ever offered again where the certificate it was made with would be taken, and only sessions
// of lines whose certificate was judged good are kept. Any thread.
//
// A resumed connection shows no certificate: it is judged by the one its session was made
// with, and a device that changed its certificate but kept its ticket keys (one TLS front for
// the nodes of a cluster, its certificate loaded anew) goes on resuming it. So a session lasts
// only so long after the whole handshake it came from (sessions handed back on connections
// that offered one carry that handshake's time on), and a place whose certificate any line was
// refused for forgets its session at once: lines that started before the refusal keep none
// they are handed later, and carry nothing more (trustHolds). Nor does a connection kept open
// once the whole handshake it is judged by (its session's, or its own) lies that long in the
// past (mayCarry): kept busy, it would otherwise go on unseen past the bound.

// How long after the whole handshake that showed the certificate its session is offered: the
// longest a changed certificate may go unseen while no line of the place makes a whole
// handshake of its own (no console open), where the device's own ticket lifetime would allow
// hours. It costs about one whole handshake a minute for each connection a place keeps busy:
// their sessions age together, so a host's pool of six remakes its connections at once, each
// with a whole handshake (a wall of 200 guests of one host: 4 to 6 a minute, where connections
// kept past the bound made under one), each a signature of the device's beside the dozens of
// resumed connections a minute such a wall makes.
constexpr qint64 resumedFor = 60000;

// What a line takes when it starts: the session to offer (empty for a whole handshake), the
// place's refusals so far, when that session's certificate was last shown whole, and when the
// line took it.
struct Offer {
    QByteArray session;
    quint64 era = 0;
    qint64 shownAt = -1;
    qint64 takenAt = 0;
    // When the certificate the line's connection is judged by was last shown whole: the
    // session's whole handshake, or for a line that offered none its own, made after it took this.
    qint64 judgedSince() const { return session.isEmpty() ? takenAt : shownAt; }
};

// The place of a line: host, port and its trust.
QString sessionPlace(const QString& host, quint16 port, bool pinned, const QByteArray& pinnedDigest);

// The session kept for the place (a serialised session, as the TLS socket takes it), unless
// its whole handshake lies resumedFor or longer in the past.
Offer offerFor(const QString& place);

// Keeps a session a line of the place handed back, once its certificate was taken, in place
// of the one before; `taken` is what the line was offered as it started. A line that offered a
// session may have resumed it, and the session it hands back then dates from the offer's whole
// handshake; one that offered none made a whole handshake now. Nothing is kept when the place
// was refused since the line started, nor in place of a session of a later whole handshake.
// A bounded number of places is kept.
void keepSession(const QString& place, const QByteArray& session, const Offer& taken);

// A line of the place was refused for its certificate: its session is forgotten.
void forgetPlace(const QString& place);

// Whether no line of the place was refused since a line that took `era` started.
bool trustHolds(const QString& place, quint64 era);
// Whether a connection of the place that took `taken` may still carry a request: no line of the
// place was refused since, and the whole handshake it is judged by lies less than resumedFor in
// the past. A connection kept open is let go once it may not, as a session would be no longer
// offered then: kept busy, it would otherwise go on unseen past the bound.
bool mayCarry(const QString& place, const Offer& taken);

// Milliseconds of a monotonic clock that the sessions' times are on; an empty one is the
// steady clock (tests hand in theirs).
void useClock(std::function<qint64()> clock);

} // namespace zorv::core::tls
