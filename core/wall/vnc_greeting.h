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
    QByteArray certificate;            // over TLS: the SHA-256 digest of the certificate shown
};

// Whether a VNC server greets at the probed address: a server speaking RFB sends its version,
// "RFB xxx.yyy\n", as soon as a connection comes, and answers no HTTP question. The look opens
// one connection to the address's host and port (over TLS, any certificate taken, when
// `overTls`), waits at most `connectLimitMs` for it and then at most `greetingWaitMs` for the
// greeting, reads at most its 12 bytes, sends nothing and closes. `answer` comes once, on a
// later turn, and never once `context` is gone. GUI thread only.
void lookForVncGreeting(QObject* context, const QUrl& address, bool overTls, int connectLimitMs, int greetingWaitMs,
    std::function<void(Greeting)> answer);

} // namespace zorv::core::probe
