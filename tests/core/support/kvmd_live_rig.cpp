#include "kvmd_live_rig.h"

#include "core/kvmd_device.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

namespace zorv::test {

using core::Live;

KvmdLiveRig::KvmdLiveRig() = default;

KvmdLiveRig::~KvmdLiveRig()
{
    shared.reset();
    driver.reset();
}

bool KvmdLiveRig::start(const core::KvmdLive::Paces& paces, const QJsonObject& switches)
{
    if (!peer.start(QStringLiteral("kvmd/kvmd_peer.py")) || (!switches.isEmpty() && !switchLive(switches)))
        return false;
    core::KvmdDevice::WayIn way;
    way.address = peer.url(QStringLiteral("http"));
    way.user = QStringLiteral("admin");
    driver = std::make_unique<core::KvmdDevice>(way, QStringLiteral("test"), core::KvmdPace{});
    shared = std::make_unique<core::KvmdLive>(driver.get(), paces);
    return true;
}

namespace {

QJsonObject waitForJson(QNetworkReply* reply)
{
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    const bool good = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return good ? answer : QJsonObject{{QStringLiteral("failed"), true}};
}

} // namespace

bool KvmdLiveRig::switchLive(const QJsonObject& switches)
{
    QNetworkRequest request(peer.url(QStringLiteral("http"), QStringLiteral("/fake/live")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return !waitForJson(network.post(request, QJsonDocument(switches).toJson())).contains(QStringLiteral("failed"));
}

QJsonObject KvmdLiveRig::fake(const QString& path)
{
    return waitForJson(network.get(QNetworkRequest(peer.url(QStringLiteral("http"), path))));
}

LiveWatch::LiveWatch(Live& live)
{
    QObject::connect(&live, &Live::opened, [this] { said << QStringLiteral("opened"); });
    QObject::connect(&live, &Live::videoChanged, [this](Live::Video video) {
        said << (video.h264 ? QStringLiteral("video:h264") : QStringLiteral("video:still"));
    });
    QObject::connect(&live, &Live::pictureCame, [this](Live::Picture picture) {
        said << (picture.keyFrame ? QStringLiteral("picture:key") : QStringLiteral("picture"));
        pictures << picture;
    });
    QObject::connect(&live, &Live::transportChanged,
                     [this, &live] { said << QStringLiteral("transport:") + live.transport(); });
    QObject::connect(&live, &Live::controlChanged, [this](bool on, const QString& code, const QString&) {
        said << (on ? QStringLiteral("control:on") : QStringLiteral("control:off:") + code);
    });
    QObject::connect(&live, &Live::leftDown, [this] { said << QStringLiteral("leftDown"); });
    QObject::connect(&live, &Live::closed,
                     [this](const QString& code, const QString&) { said << QStringLiteral("closed:") + code; });
}

QStringList LiveWatch::transports() const
{
    QStringList words;
    for (const QString& line : said)
        if (line.startsWith(u"transport:") && (words.isEmpty() || words.last() != line.mid(10)))
            words << line.mid(10);
    return words;
}

} // namespace zorv::test
