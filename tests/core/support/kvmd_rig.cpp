#include "kvmd_rig.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>

namespace zorv::test {

namespace {

QByteArray fakeCall(const QUrl& url, const QByteArray& verb, const QByteArray& body, bool* good)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
    reply->ignoreSslErrors();
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
    *good = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

} // namespace

KvmdRig::KvmdRig()
    : pacing(std::make_shared<core::SignInPacing>(8192, [this] { return clock; }))
{
    // Generous paces: the fake answers at once, and a loaded machine must not fail a test.
    paces.lookWait = 20000;
    paces.pictureWait = 20000;
    paces.pacing = pacing;
}

KvmdRig::~KvmdRig() = default;

bool KvmdRig::start(const QString& certificate, const QStringList& more)
{
    QStringList arguments = more;
    if (!certificate.isEmpty()) {
        const QString pem = certificatePath(certificate + u".pem");
        arguments << QStringLiteral("--cert") << pem << QStringLiteral("--key") << certificatePath(certificate + u".key");
        scheme = QStringLiteral("https");
        pinned = QSslCertificate::fromPath(pem).value(0).digest(QCryptographicHash::Sha256);
    }
    return peer.start(QStringLiteral("kvmd/kvmd_peer.py"), arguments);
}

QUrl KvmdRig::address() const
{
    return peer.url(scheme);
}

bool KvmdRig::post(const QString& path, const QJsonObject& body)
{
    bool good = false;
    fakeCall(peer.url(scheme, path), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), &good);
    return good;
}

bool KvmdRig::tell(const QJsonObject& told)
{
    return post(QStringLiteral("/fake/answer"), told);
}

bool KvmdRig::set(const QJsonObject& options)
{
    return post(QStringLiteral("/fake/set"), options);
}

bool KvmdRig::clear()
{
    return post(QStringLiteral("/fake/clear"), {});
}

bool KvmdRig::expire()
{
    return post(QStringLiteral("/fake/expire"), {});
}

bool KvmdRig::fresh()
{
    pacing = std::make_shared<core::SignInPacing>(8192, [this] { return clock; });
    paces.pacing = pacing;
    return clear() && expire() && set({{"refuse", false}, {"drop", false}, {"asleep", false}, {"slow", 0}});
}

QStringList KvmdRig::seen()
{
    bool good = false;
    const QByteArray answer = fakeCall(peer.url(scheme, QStringLiteral("/fake/seen")), "GET", {}, &good);
    QStringList requests;
    for (const QJsonValue& request : QJsonDocument::fromJson(answer).object().value(u"requests").toArray())
        requests.append(request.toString());
    return requests;
}

int KvmdRig::count(const QString& start)
{
    const QStringList requests = seen();
    return int(std::count_if(requests.begin(), requests.end(),
                             [&](const QString& request) { return request.startsWith(start); }));
}

core::KvmdDevice::WayIn KvmdRig::way() const
{
    core::KvmdDevice::WayIn way;
    way.address = address();
    way.user = QStringLiteral("admin");
    way.knownByCertificate = !pinned.isEmpty();
    way.certificate = pinned;
    return way;
}

std::unique_ptr<core::KvmdDevice> KvmdRig::device(const QString& password)
{
    auto made = std::make_unique<core::KvmdDevice>(way(), password, paces);
    made->useClock([this] { return clock; });
    return made;
}

int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace zorv::test
