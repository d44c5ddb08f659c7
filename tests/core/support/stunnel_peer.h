#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zorv::test {

// Debian's stunnel4 on loopback, speaking TLS from the first byte in front of a plain TCP
// port on 127.0.0.1 (a real Xvnc makes it a vncs:// server). Stopped when the object goes.
class StunnelPeer {
public:
    StunnelPeer() = default;
    ~StunnelPeer();
    StunnelPeer(const StunnelPeer&) = delete;
    StunnelPeer& operator=(const StunnelPeer&) = delete;

    // Serves the certificate pair `certificate` of certificateFolder() ("self", "by-root",
    // ...) in front of `backPort`; false (with the reason in trouble()) when it did not
    // listen within 20 s.
    bool start(const QString& certificate, int backPort);
    void stop();

    int port() const { return listening; }
    QString trouble() const { return problem; }

private:
    QProcess process;
    QTemporaryDir folder;
    int listening = 0;
    QString problem;
};

} // namespace zorv::test
