#include "kvmd_live_rig.h"

#include "core/drivers/kvmd/kvmd_device.h"

namespace zorv::test {

core::KvmdLive::Paces quickLivePaces()
{
    core::KvmdLive::Paces paces;
    paces.noStreamRetry = 50;
    paces.snapshotRetry = 100;
    paces.streamRetryFirst = 100;
    paces.streamRetryMost = 400;
    paces.streamHold = 300;
    paces.nativeRetryFirst = 100;
    paces.nativeRetryMost = 400;
    paces.nativeUnsupportedWait = 300;
    return paces;
}

using core::Live;

KvmdLiveRig::KvmdLiveRig() = default;

KvmdLiveRig::~KvmdLiveRig()
{
    shared.reset();
    driver.reset();
}

bool KvmdLiveRig::start(const core::KvmdLive::Paces& paces, const QJsonObject& switches,
                        const core::KvmdPace& devicePaces)
{
    if (!fake.start({}, fakeMode) || (!switches.isEmpty() && !switchLive(switches)))
        return false;
    core::KvmdDevice::WayIn way;
    way.address = fake.url();
    way.user = QStringLiteral("admin");
    driver = std::make_unique<core::KvmdDevice>(way, QStringLiteral("test"), devicePaces);
    shared = std::make_unique<core::KvmdLive>(driver.get(), paces);
    return true;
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
