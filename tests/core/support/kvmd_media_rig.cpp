#include "kvmd_media_rig.h"

#include "core/drivers/kvmd/kvmd_device.h"
#include "core/store/read_ahead.h"

#include <QFile>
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

QByteArray patternOf(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u ^ seed;
    for (qint64 at = 0; at < size; ++at) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[at] = char(x);
    }
    return bytes;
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

bool KvmdMediaRig::start()
{
    if (!peer.start(QStringLiteral("kvmd/kvmd_peer.py"),
            { QStringLiteral("--press-ms"), QStringLiteral("20"), QStringLiteral("--no-switch") }))
        return false;
    core::KvmdDevice::WayIn way;
    way.address = peer.url(QStringLiteral("http"));
    way.user = QStringLiteral("admin");
    made = std::make_unique<core::KvmdDevice>(way, QStringLiteral("test"), paces);
    return true;
}

QString KvmdMediaRig::deviceText() const
{
    return peer.url(QStringLiteral("http")).toString(QUrl::FullyEncoded);
}

QJsonObject KvmdMediaRig::exchange(const QString& path, const QJsonObject& command)
{
    QNetworkRequest asked(peer.url(QStringLiteral("http"), path));
    QNetworkReply* reply;
    if (command.isEmpty()) {
        reply = control.get(asked);
    } else {
        asked.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        reply = control.post(asked, QJsonDocument(command).toJson());
    }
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
