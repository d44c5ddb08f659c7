#pragma once

#include "hostile_lines.h"
#include "test_peer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace zorv::test {

// The hostile peer of tests/peers/hostile_http_peer.py before one fake: it answers one planned
// request itself with an answer without end or far too large, and counts what of it went out.
class HostileFront {
public:
    // Before a plain HTTP fake; before an HTTPS one with its made certificate, shown again here.
    // No answer writes more than `cap` bytes.
    bool start(int fakePort, qint64 cap, const QString& certificate = {})
    {
        QStringList arguments{QStringLiteral("--to"), QString::number(fakePort), QStringLiteral("--cap"),
                              QString::number(cap)};
        if (!certificate.isEmpty()) {
            arguments << QStringLiteral("--to-tls") << QStringLiteral("--cert") << certificatePath(certificate + u".pem")
                      << QStringLiteral("--key") << certificatePath(certificate + u".key");
            scheme = QStringLiteral("https");
        }
        return peer.start(QStringLiteral("hostile_http_peer.py"), arguments);
    }
    QString trouble() const { return peer.trouble(); }
    QUrl url() const { return peer.url(scheme); }

    // The next request of that verb whose path matches the pattern whole gets the answer of that
    // kind ("chunked", "plain", "sized", "head") and content type, or every such request with `every`;
    // the counts start again.
    bool plan(const QByteArray& verb, const QString& path, const QString& kind, const QString& type, bool every = false)
    {
        QNetworkRequest request(peer.url(scheme, QStringLiteral("/hostile/plan")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QJsonObject told{{"verb", QString::fromLatin1(verb)}, {"path", path}, {"kind", kind}, {"type", type},
                               {"every", every}};
        const QByteArray said =
            fakeReplyBody(fakeNetwork().post(request, QJsonDocument(told).toJson(QJsonDocument::Compact)));
        return QJsonDocument::fromJson(said).object().value(u"planned").toBool();
    }
    // {"began", "sent", "ended"} of the planned answer.
    QJsonObject state()
    {
        QNetworkRequest request(peer.url(scheme, QStringLiteral("/hostile/state")));
        return QJsonDocument::fromJson(fakeReplyBody(fakeNetwork().get(request))).object();
    }
    bool began() { return state().value(u"began").toBool(); }
    bool ended() { return state().value(u"ended").toBool(); }
    qint64 sent() { return qint64(state().value(u"sent").toDouble()); }
    // How many planned answers began since the plan.
    int answers() { return state().value(u"answers").toInt(); }
    HostileLines& lines() { return told; }

private:
    TestPeer peer;
    HostileLines told{peer};
    QString scheme = QStringLiteral("http");
};

// What a road may let a hostile answer write beyond its limit: one read buffer of the reply's
// (4 MiB at most) and what the kernel may hold of the connection, with a mebibyte for the peer's
// own buffer and the chunks' framing.
inline qint64 hostileAllowance()
{
    constexpr qint64 mebibyte = 1048576;
    return 4 * mebibyte + kernelReceiveBuffer() + mebibyte;
}

} // namespace zorv::test
