#include "kvmd_media_rig.h"

#include "core/drivers/kvmd/kvmd_device.h"
#include "core/store/read_ahead.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

namespace zorv::test {

namespace {

constexpr int longEnough = 60000;

} // namespace

bool waitUntil(const std::function<bool()>& condition)
{
    // A loop that waits for events, not QTest::qWaitFor: that one sleeps 10 ms between its
    // turns, and an upload hands its body between threads at one piece per turn.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        look.stop(); // a condition that asks the fake runs a loop of its own meanwhile
        if (condition())
            loop.quit();
        else
            look.start();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start();
    limit.start(longEnough);
    loop.exec();
    return condition();
}

KvmdMediaRig::KvmdMediaRig()
{
    paces.listingWait = 1500;
    paces.listingRoundPace = 20;
    paces.leftoverListingWait = 300;
    paces.leftoverWait = 3000;
    paces.leftoverRoundPace = 20;
}

KvmdMediaRig::~KvmdMediaRig() = default;

bool KvmdMediaRig::start(const QString& certificate)
{
    QStringList arguments{QStringLiteral("--press-ms"), QStringLiteral("20"), QStringLiteral("--no-switch")};
    core::KvmdDevice::WayIn way;
    if (!certificate.isEmpty()) {
        const QString pem = certificatePath(certificate + u".pem");
        arguments << QStringLiteral("--cert") << pem << QStringLiteral("--key")
                  << certificatePath(certificate + u".key");
        scheme = QStringLiteral("https");
        way.knownByCertificate = true;
        way.certificate = QSslCertificate::fromPath(pem).value(0).digest(QCryptographicHash::Sha256);
    }
    if (!peer.start(QStringLiteral("kvmd/kvmd_peer.py"), arguments))
        return false;
    way.address = peer.url(scheme);
    way.user = QStringLiteral("admin");
    made = std::make_unique<core::KvmdDevice>(way, QStringLiteral("test"), paces);
    return true;
}

QString KvmdMediaRig::deviceText() const
{
    return peer.url(scheme).toString(QUrl::FullyEncoded);
}

QJsonObject KvmdMediaRig::exchange(const QString& path, const QJsonObject& command)
{
    QNetworkRequest asked(peer.url(scheme, path));
    QNetworkReply* reply;
    if (command.isEmpty()) {
        reply = control.get(asked);
    } else {
        asked.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        reply = control.post(asked, QJsonDocument(command).toJson());
    }
    reply->ignoreSslErrors(); // the fake's own made certificate
    if (!waitUntil([&] { return reply->isFinished(); }))
        qFatal("the fake kvmd did not answer %s", qPrintable(path));
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

QJsonObject KvmdMediaRig::fake(const QJsonObject& command)
{
    return exchange(QStringLiteral("/fake/msd"), command);
}

void KvmdMediaRig::told(const QJsonObject& answer)
{
    exchange(QStringLiteral("/fake/answer"), answer);
}

QJsonObject KvmdMediaRig::images()
{
    return state().value("storage").toObject().value("images").toObject();
}

QStringList KvmdMediaRig::log()
{
    QStringList lines;
    for (const QJsonValue& line : fake().value("log").toArray())
        lines << line.toString();
    return lines;
}

QStringList KvmdMediaRig::changes()
{
    QStringList sent;
    for (const QString& line : log()) {
        if (line.startsWith(u"POST "))
            sent << line.mid(5);
    }
    return sent;
}

QStringList KvmdMediaRig::requests()
{
    QStringList lines;
    for (const QJsonValue& line : exchange(QStringLiteral("/fake/seen"), {}).value("requests").toArray())
        lines << line.toString();
    return lines;
}

QString KvmdMediaRig::fileOf(const QByteArray& bytes)
{
    const QString path = folder.filePath(QStringLiteral("image-%1").arg(++files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

std::unique_ptr<QIODevice> KvmdMediaRig::opened(const QString& path)
{
    std::optional<base::Result<std::unique_ptr<core::ReadAhead>>> got;
    core::ReadAhead::open(
        core::ReadAhead::unchangedFileAt(path), made.get(),
        [&](base::Result<std::unique_ptr<core::ReadAhead>> reader) { got = std::move(reader); }, 4194304);
    if (!waitUntil([&] { return got.has_value(); }) || !got->ok())
        qFatal("cannot open %s", qPrintable(path));
    return std::move(got->value());
}

} // namespace zorv::test
