#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace zorv::core::probe {

// What a look for a VNC server's greeting saw.
struct Greeting {
    std::optional<QString> vncAddress; // a VNC server greeted: its address as a VNC server's
    bool connected = false;            // a connection came about (for TLS: its handshake ended)
    bool noConnection = false;         // none came about within the connect limit, nor was refused
    // Over TLS: a connection came about and its handshake failed on what the other end sent,
    // which is no TLS (a server that speaks first in the clear, a VNC server among them, or one
    // answering the handshake in the clear); not where the other end only closed it.
    bool noTls = false;
    QByteArray certificate;            // over TLS: the SHA-256 digest of the certificate shown
    // Over TLS: the handshake chose HTTP by ALPN, as a web server's does; no greeting is
    // waited for then.
    bool http = false;
};

// The look's reading of what came on its connection, added to what it read before: at most the
// greeting's size is taken. Whole once that much is there; then, where it is a VNC server's
// greeting, the address's host and port as a VNC server's (vncs:// when read inside TLS).
struct GreetingRead {
    bool whole = false;
    std::optional<QString> vncAddress;
};
GreetingRead readGreeting(QByteArray& received, const QByteArray& came, const QUrl& address, bool overTls);

// What the probe does once the look before its questions has seen what greets: tell what it
// found (a VNC server, or no connection at all), look again in the clear (what answers inside
// TLS spoke no TLS: a plain server that speaks first, a VNC server among them), or ask.
enum class AfterLook { Tell, LookInTheClear, Ask };
AfterLook afterLookBefore(const Greeting& seen, bool overTls);

// What the probe does once a question has ended and others wait: they end with it (no
// connection came about, or none that said anything in time: `noConnection`; or a certificate
// was refused), a look goes before the next one (the
// question was taken and closed without an HTTP answer, where the probe looks for VNC servers:
// only a greeting ends the questions then), or the next one goes.
enum class AfterQuestion { EndTheRest, LookFirst, AskNext };
AfterQuestion afterQuestion(bool noConnection, bool refused, bool looksForVnc, bool closedUnanswered);

// How long a look after a question waits for a greeting once connected: a VNC server greets as
// soon as it takes a connection, so what ended the question (its greeting, read as no HTTP, or
// its closing) came within the time the question took. Twice that and a margin for a busy
// machine, within the connect limit.
int greetingWaitAfter(qint64 questionTookMs, int connectLimitMs);

// Whether the probe looks for a greeting once its questions are done: it looks for VNC servers,
// nothing was found, connections came about (not every one refused, none given up), and no look
// of this probe connected and waited as long already without a VNC server's greeting.
bool looksLast(bool looksForVnc, bool foundNothing, bool allRefused, bool anyGivenUp, bool lookedAsLong);

// Whether a VNC server greets at the probed address: a server speaking RFB sends its version,
// "RFB xxx.yyy\n", as soon as a connection comes, and answers no HTTP question. The look opens
// one connection to the address's host and port, waits at most `connectLimitMs` for it and
// then at most `greetingWaitMs` for the greeting, reads at most its 12 bytes, sends nothing of
// its own and closes. With `overTls` the connection waits `clearWaitMs` in the clear first (a
// server that speaks first is read there, as what it is) and then begins a TLS handshake on
// the same connection, any certificate taken, offering HTTP by ALPN, and looks inside it; a
// handshake that chooses HTTP ends the look at once. `answer` comes once, on a later turn,
// and never once `context` is gone. GUI thread only.
void lookForVncGreeting(QObject* context, const QUrl& address, bool overTls, int clearWaitMs, int connectLimitMs,
    int greetingWaitMs, std::function<void(Greeting)> answer);

} // namespace zorv::core::probe
