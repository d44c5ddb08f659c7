// test-needs: keyring
// A window's card wall over this PC's source with a fake PiKVM on the local wall: the device's
// machine becomes a card row, and its picture is asked at the width the card needs.
#include "core/support/kvmd_fake.h"
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "support/one_source_wall.h"

#include "core/wall/wall_feed.h"
#include "ui/sessions/merged_key.h"
#include "ui/sessions/pc_source.h"
#include "ui/wall/wall_card.h"
#include "ui/wall/wall_view.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::KvmdFake;
using zorv::test::OneSourceWall;
using zorv::test::WallRig;


class TestWallOnThisPc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theFakesMachineIsACardWithItsPicture()
    {
        KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        WallRig rig;
        core::OwnKvm record = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("kvmd"),
                                           fake.url().toString(QUrl::FullyEncoded));
        record.name = QStringLiteral("Rack 4");
        QVERIFY(rig.openOnline(record));

        PcSource source(rig.wall.get(), 4000);
        WallView view(nullptr, 20000);
        OneSourceWall wall(source, view);
        source.enter();
        source.feed().start();

        WallModel& model = *view.machines();
        QTRY_COMPARE(model.rowCount(), 1);
        QTRY_COMPARE(model.index(0).data(WallModel::StatusRole).toString(), "online");
        const QString key = source.key() + u'/' + record.id;
        QCOMPARE(model.index(0).data(WallModel::KeyRole).toString(), key);
        QCOMPARE(model.index(0).data(WallModel::NameRole).toString(), record.name);
        QCOMPARE(model.online(), 1);
        QCOMPARE(view.shown()->count(), 1);

        // The grid lays a card 320 pixels wide and has it in sight: its picture is asked at 640.
        QSignalSpy came(&source.feed(), &core::WallFeed::pictureCame);
        view.setCardPixels(320);
        view.setInSight(0, 3);
        QCOMPARE(view.keysInSight(), QStringList{key});
        // A picture asked at the default size may still be on its way as the size changes, so
        // the test waits for the ask at 640 rather than for the first picture.
        const auto askedAt640 = [&fake] {
            const QStringList seen = fake.requestsSeen();
            return std::any_of(seen.cbegin(), seen.cend(), [](const QString& request) {
                return request.startsWith(u"GET /api/streamer/snapshot") && request.contains(u"preview_max_width=640");
            });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(askedAt640(), qPrintable(fake.requestsSeen().join(u'\n')), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!came.isEmpty(), 10000);
        QCOMPARE(came.first().at(0).toString(), record.id);
    }
};

QTEST_GUILESS_MAIN(TestWallOnThisPc)
#include "tst_wall_on_this_pc.moc"
