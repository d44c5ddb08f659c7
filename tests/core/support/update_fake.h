#pragma once

#include "test_peer.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace zorv::test {

// The fake update host of tests/peers/updates over HTTPS with a certificate the test root signs
// (trustTestRoot): the feed host, the release host "localhost" and its storage "127.0.0.1".
class UpdateFake {
public:
    // On a free port, or on `port` where it is not 0; with the certificate and key files given,
    // else the made certificate the test root signs.
    bool start(int port = 0, const QString& certificate = {}, const QString& key = {});
    QString trouble() const { return peer.trouble(); }
    int port() const { return peer.port(); }
    // https://127.0.0.1:<port><path>
    QUrl url(const QString& path) const { return peer.url(QStringLiteral("https"), path); }

    // Serves the signed document as /devozid/<name>.
    bool publish(const QString& name, const QByteArray& document);
    // How the feed of that name answers: "plain", "moved" (301) or "missing" (404).
    bool feedAnswers(const QString& name, const QString& how);
    // Serves the bytes at the path (/files/<file> or a release path), as `how` says
    // ("plain", "trickle", "short" with its claimed length, "moved").
    bool serve(const QString& path, const QByteArray& bytes, const QString& how = QStringLiteral("plain"),
               qint64 length = 0);
    // "VERB host target" of every request it had, in order.
    QStringList seen();

private:
    bool tell(const QString& what, const QByteArray& json);
    TestPeer peer;
};

// A network manager that reaches port 443 of any host on the fake's port, as the release host
// and its storage are reached on theirs: the addresses asked keep their names and no port.
class PortRoute : public QNetworkAccessManager {
public:
    explicit PortRoute(int port) : port(port) {}

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoing) override;

private:
    int port;
};

} // namespace zorv::test
