#pragma once

#include "port_hold.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace zorv::test {

// One fake peer of tests/peers/ run as a child process: it listens on 127.0.0.1 and prints its
// port first. A device's fake (one that takes --port) listens on a port the object holds from
// its first start until it goes, so that the peer stopped and started again on it (comeBack(),
// or a start naming the port) never finds it taken by another process. Stopped (killed) when
// the object goes.
class TestPeer {
public:
    TestPeer() = default;
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // Starts tests/peers/<script> with these arguments and reads its port; false (with the
    // peer's words in `trouble`) when it did not come up within 20 s. A device's fake on
    // 127.0.0.1 is given the held port (or holds the port its arguments name).
    bool start(const QString& script, const QStringList& arguments = {});
    void stop();
    // Ends the peer as a device that goes away does (killed, its connections cut), keeping its
    // port; comeBack() starts it again as it was first started, on that port: a device that
    // restarted, with nothing of its sessions left. False when it did not come up again.
    void drop();
    bool comeBack();

    int port() const { return listening; }
    // "<scheme>://127.0.0.1:<port><path>"
    QUrl url(const QString& scheme, const QString& path = {}) const;
    QString trouble() const { return problem; }
    // The next line the peer printed after its port, without its end; empty when none came
    // within the time.
    QByteArray readLine(int timeoutMs = 20000);

private:
    QProcess process;
    int listening = 0;
    QString problem;
    QString startedScript;
    QStringList startedWith;
    int droppedPort = 0;
    PortHold held;
};

// Starts tests/peers/<script> over HTTPS with the made certificate of that name, on `port`
// where it is not 0, so that a peer started again answers where it did; `more` arguments follow.
bool startWithCertificate(TestPeer& peer, const QString& script, const QString& certificate, int port = 0,
                          const QStringList& more = {});

// The HTTP(S) peer of tests/peers/https_peer.py; `certificate` names a pair that
// makeCertificates made ("self", "by-root", ...), or is empty for plain HTTP.
bool startHttpsPeer(TestPeer& peer, const QString& certificate, const QStringList& more = {});
// What that peer received so far, "VERB target" each (its /log).
QStringList seenBy(const TestPeer& peer, const QString& scheme = QStringLiteral("http"));

// The body bytes that peer's endless answers wrote so far (its /sent).
qint64 endlessSentBy(const TestPeer& peer, const QString& scheme = QStringLiteral("http"));

// What that peer heard of requests so far over HTTPS, its connections with the test left out
// (its /received): "nothing", or "N bytes on M connections" (every byte read after the TLS
// handshake, and the connections that carried any).
QString heardBy(const TestPeer& peer);

// For a Qt Test table: a column "tls" with a row for each TLS version ("1.2", "1.3").
void addTlsRows();
// Starts that peer speaking only that TLS version and showing a certificate that the system
// trusts (trustTestRoot) but that is not the one pinned (certificatePin("self")).
bool startWronglyCertifiedPeer(TestPeer& peer, const QString& tls);

// The folder of certificates made by tests/peers/make_certs.sh, made once per test program
// (empty when the openssl command failed).
QString certificateFolder();
QString certificatePath(const QString& name);
// The SHA-256 of the made certificate of that name ("self"), as a KVM is pinned to it.
QByteArray certificatePin(const QString& name);

// Has Qt's default TLS configuration trust the test root of certificateFolder() alone, as
// if the system trusted it. Leaves the system's own store untouched.
void trustTestRoot();

// The fakes' own asking road: one network manager for the tests' requests to a fake, and the
// body of a reply to it, waited for with the event loop running (nothing after 30 s). The fake's
// made certificate is taken as it comes.
QNetworkAccessManager& fakeNetwork();
QByteArray fakeReplyBody(QNetworkReply* reply);

} // namespace zorv::test
