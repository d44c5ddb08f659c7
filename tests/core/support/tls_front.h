#pragma once

#include "port_hold.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zorv::test {

// A TLS front of a test on 127.0.0.1 before a plain TCP server of the test: Debian's stunnel4
// (TLS from the first byte, as a vncs:// server) or websockify (a WebSocket over TLS, as a
// Proxmox console). It serves a certificate that tests/peers/make_certs.sh made. Stopped when
// the object goes.
class TlsFront {
public:
    enum class Kind { Stunnel, Websockify };

    TlsFront() = default;
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    // Starts it before 127.0.0.1:target with the certificate NAME.pem (key NAME.key); false
    // (with the reason in trouble()) when it does not take connections within 20 s.
    bool start(Kind kind, int target, const QString& certificate);
    void stop();

    int port() const { return listening; }
    QString trouble() const { return problem; }

private:
    QProcess process;
    QTemporaryDir folder;
    int listening = 0;
    PortHold held; // `listening`, so that no other process takes it before the front binds it
    QString problem;
};

} // namespace zorv::test
