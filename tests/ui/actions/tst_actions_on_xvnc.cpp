// test-needs: keyring
// test-links: x11
// Keys and text chosen in a window reach a real Xvnc through this PC's wall and the VNC driver:
// an X client on the server's display records what it is typed.
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "core/support/x_key_recorder.h"
#include "core/support/xvnc_peer.h"
#include "support/feed_wall.h"

#include "ui/actions/actions_view.h"
#include "ui/actions/machine_actions.h"
#include "ui/sessions/pc_source.h"

#include <QTest>

using namespace zorv;

class TestActionsOnXvnc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysAndTextArrive()
    {
        test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(640, 480, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
        test::XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));

        test::WallRig rig;
        core::OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("vnc"),
                                           QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()));
        record.name = QStringLiteral("Build box");
        QVERIFY(rig.write({record}, [&](core::SettingsValues& values) { values.secret_kept.insert(record.id); }));
        QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        rig.open();
        QCOMPARE(rig.settled(record.id).state, QStringLiteral("online"));

        ui::PcSource source(rig.wall.get(), 1000);
        ui::WallView view(nullptr, 20000);
        test::FeedWall wall(source, view);
        ui::UnderWayTable underWay;
        ui::ActionsView actions;
        ui::MachineActions machineActions(actions, view, wall, underWay);
        QStringList told;
        connect(actions.notices(), &QAbstractItemModel::rowsInserted, this,
                [&] { told.append(actions.notices()->all().last().text); });
        source.enter();
        source.feed().start();
        machineActions.setSourceAllows(source.key(), true);
        const QString key = wall.keyOf(record.id);
        QTRY_VERIFY_WITH_TIMEOUT(wall.statuses().contains(key), 20000);

        // A chord of the key form.
        actions.open(key);
        QVERIFY(!actions.menu().isEmpty());
        actions.choose(QStringLiteral("sendKeys"));
        actions.sendKeys(QStringLiteral("ShiftLeft,KeyA"));
        QTRY_VERIFY_WITH_TIMEOUT(told.contains(QStringLiteral("Build box: Shift+A sent")), 20000);
        // Shift is held while A is pressed, and both are let go.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.keys().contains(QStringLiteral("-Shift_L")), 10000);
        const QStringList keys = recorder.keys();
        QVERIFY2(keys.indexOf(QStringLiteral("+Shift_L")) < keys.indexOf(QStringLiteral("+a"))
                     && keys.indexOf(QStringLiteral("+a")) < keys.indexOf(QStringLiteral("-Shift_L")),
                 qPrintable(keys.join(u' ')));

        // A text with Enter afterwards, after its question.
        actions.openText(key);
        actions.typeText(QStringLiteral("echo hi"), true);
        QCOMPARE(actions.question().value(QStringLiteral("text")).toString(), QStringLiteral("Type this on Build box?"));
        actions.answer(true);
        QTRY_VERIFY_WITH_TIMEOUT(told.contains(QStringLiteral("Build box: text typed")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.text(), QStringLiteral("aecho hi\n"), 10000);
        QVERIFY(!recorder.anyKeyDown());
    }
};

QTEST_GUILESS_MAIN(TestActionsOnXvnc)
#include "tst_actions_on_xvnc.moc"
