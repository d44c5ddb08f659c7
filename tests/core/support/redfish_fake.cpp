#include "support/redfish_fake.h"

#include "aspeed/aspeed_encoder.h"
#include "core/rules/redfish_paths.h"

#include <QFile>
#include <QSet>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace zorv::test {

bool startRedfish(TestPeer& peer, const QString& uuid, const QStringList& more)
{
    return startRedfishShowing(peer, uuid, QStringLiteral("self-plain"), {}, more);
}

namespace {

// The ports of the fakes started over plain HTTP.
QSet<int>& plainPorts()
{
    static QSet<int> ports;
    return ports;
}

QString schemeOf(const TestPeer& peer)
{
    return plainPorts().contains(peer.port()) ? QStringLiteral("http") : QStringLiteral("https");
}

} // namespace

bool startRedfishShowing(TestPeer& peer, const QString& uuid, const QString& certificate, const QString& later,
                         const QStringList& more)
{
    QStringList arguments{QStringLiteral("--uuid"), uuid};
    if (!certificate.isEmpty()) {
        arguments << QStringLiteral("--cert") << certificatePath(certificate + u".pem") << QStringLiteral("--key")
                  << certificatePath(certificate + u".key");
    }
    if (!later.isEmpty()) {
        arguments << QStringLiteral("--later-cert") << certificatePath(later + u".pem") << QStringLiteral("--later-key")
                  << certificatePath(later + u".key");
    }
    if (!peer.start(QStringLiteral("bmc/redfish_peer.py"), arguments + more))
        return false;
    if (certificate.isEmpty())
        plainPorts().insert(peer.port());
    else
        plainPorts().remove(peer.port());
    return true;
}

namespace {

// The body of a GET of one of the peer's test paths; empty when it was not answered 200.
QByteArray getOf(const TestPeer& peer, const QString& path)
{
    QNetworkReply* reply = fakeNetwork().get(QNetworkRequest(peer.url(schemeOf(peer), path)));
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
    const bool fine = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    const QByteArray body = fakeReplyBody(reply);
    return fine ? body : QByteArray();
}

QStringList linesOf(const TestPeer& peer, const QString& path)
{
    QStringList lines;
    for (const QJsonValue& line : QJsonDocument::fromJson(getOf(peer, path)).array())
        lines << line.toString();
    return lines;
}

} // namespace

QString cardOfFirstRedfishServer(const QString& uuid)
{
    const auto number = [](const QString& of) { return core::redfish::numberOf(QJsonValue(of)); };
    return u"server:" + number(QStringLiteral("4c4c4544-0042-3010-8000-000000000001")) + number(uuid);
}

bool startRedfishWebConsole(TestPeer& controller, TestPeer& console, const QString& folder, const QString& uuid,
                            int width, int height)
{
    const auto head = AspeedEncoder::headOf(width, height, false, 7, 7);
    AspeedEncoder encoder(head);
    AspeedEncoder::Rgb orange{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (std::size_t at = 0; at < orange.pixels.size(); at += 3) {
        orange.pixels[at] = 230;
        orange.pixels[at + 1] = 130;
        orange.pixels[at + 2] = 40;
    }
    const std::vector<std::uint8_t> frame = AspeedEncoder::messages(head, encoder.whole(orange));
    QFile frames(folder + QStringLiteral("/frames"));
    QFile plan(folder + QStringLiteral("/plan.json"));
    if (!frames.open(QIODevice::WriteOnly) || !plan.open(QIODevice::WriteOnly))
        return false;
    frames.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    frames.close();
    const QJsonObject videoOn{{"send", QJsonObject{{"type", 50}, {"status", 6}, {"body", ""}}}};
    const QJsonObject line{{"after", QJsonArray{videoOn, QJsonObject{{"file", frames.fileName()}}}}};
    plan.write(QJsonDocument(QJsonObject{{"lines", QJsonArray{line}}}).toJson());
    plan.close();
    return console.start(QStringLiteral("bmc/bmc_console_peer.py"),
                         {QStringLiteral("--plan"), plan.fileName(), QStringLiteral("--record"), folder + QStringLiteral("/record.jsonl")})
        && startRedfish(controller, uuid, {QStringLiteral("--web-console-port"), QString::number(console.port())});
}

void pokeRedfish(const TestPeer& peer, const QString& path)
{
    QVERIFY2(!getOf(peer, path).isEmpty(), qPrintable(path));
}

QStringList sentToRedfish(const TestPeer& peer)
{
    return linesOf(peer, QStringLiteral("/control/sent"));
}

QStringList tagsSentToRedfish(const TestPeer& peer)
{
    return linesOf(peer, QStringLiteral("/control/tags"));
}

int webSessionsOfRedfish(const TestPeer& peer)
{
    return QJsonDocument::fromJson(getOf(peer, QStringLiteral("/control/web"))).object().value("sessions").toInt(-1);
}

int sessionsOfRedfish(const TestPeer& peer)
{
    return QJsonDocument::fromJson(getOf(peer, QStringLiteral("/control/sessions"))).object().value("sessions").toInt(-1);
}

QStringList headersSentToRedfish(const TestPeer& peer)
{
    return linesOf(peer, QStringLiteral("/control/headers"));
}

QStringList consolesOfRedfish(const TestPeer& peer)
{
    QStringList carried;
    for (const QJsonValue& path : QJsonDocument::fromJson(getOf(peer, QStringLiteral("/control/web"))).object().value("consoles").toArray())
        carried << path.toString();
    return carried;
}

QStringList seenByRedfish(const TestPeer& peer)
{
    QStringList all = seenBy(peer, schemeOf(peer));
    all.removeIf([](const QString& line) { return line.startsWith(u"GET /control/"); });
    return all;
}

QList<qint64> timesAtRedfish(const TestPeer& peer, const QString& request)
{
    QList<qint64> times;
    for (const QJsonValue& entry : QJsonDocument::fromJson(getOf(peer, QStringLiteral("/control/times"))).array()) {
        if (entry[1].toString() == request)
            times << qint64(entry[0].toDouble() * 1000);
    }
    return times;
}

RedfishSession signInToRedfish(const TestPeer& peer)
{
    QNetworkRequest request(peer.url(QStringLiteral("https"), QStringLiteral("/redfish/v1/SessionService/Sessions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = fakeNetwork().post(request, QByteArray(R"({"UserName":"admin","Password":"test"})"));
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
    RedfishSession session{reply->rawHeader("X-Auth-Token"), QString::fromLatin1(reply->rawHeader("Location"))};
    fakeReplyBody(reply);
    return session;
}

} // namespace zorv::test
