// test-needs: keyring
// A wall feed over this PC's wall with a fake PiKVM on it: what the wall views get of a real
// device through the feed.
#include "support/kvmd_fake.h"
#include "support/local_wall_rig.h"
#include "support/settings_fixture.h"

#include "core/localwall/local_wall.h"
#include "core/wall/wall_feed.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv::core;
using zorv::test::KvmdFake;
using zorv::test::WallRig;

class TestLocalWallFeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFakesMachineComesWithItsStatusAndPictures()
    {
        KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        WallRig rig;
        const OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("kvmd"),
            fake.url().toString(QUrl::FullyEncoded));
        QVERIFY(rig.openOnline(record));

        WallFeed feed(*rig.wall, 4000);
        QSignalSpy wallChanged(&feed, &WallFeed::wallChanged);
        QSignalSpy statusChanged(&feed, &WallFeed::statusChanged);
        feed.start();
        QTRY_COMPARE(wallChanged.size(), 1);
        QTRY_COMPARE(statusChanged.size(), 1);
        QCOMPARE(feed.machines().size(), 1);
        QCOMPARE(feed.machines().first().id, record.id);
        QCOMPARE(feed.live(), 2);
        QCOMPARE(feed.statuses().value(record.id).state, QStringLiteral("online"));
        QVERIFY(feed.inContact());

        // A card 480 pixels wide asks the device for its small preview.
        QSignalSpy came(&feed, &WallFeed::pictureCame);
        feed.setShown({{record.id, 480}});
        QTRY_VERIFY_WITH_TIMEOUT(!came.isEmpty(), 10000);
        QCOMPARE(came.first().at(0).toString(), record.id);
        QVERIFY(came.first().at(1).toByteArray().startsWith("\xFF\xD8"));
        const QStringList seen = fake.requestsSeen();
        QVERIFY2(std::any_of(seen.cbegin(), seen.cend(), [](const QString& request) {
            return request.startsWith(u"GET /api/streamer/snapshot") && request.contains(u"preview_max_width=480");
        }), qPrintable(seen.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestLocalWallFeed)
#include "tst_local_wall_feed.moc"
