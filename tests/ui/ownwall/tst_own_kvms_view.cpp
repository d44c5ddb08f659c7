#include "support/kvmd_rig.h"
#include "support/own_wall_rig.h"
#include "support/settings_fixture.h"

#include "core/localwall/local_wall.h"
#include "ui/ownwall/own_kvms_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using ui::OwnKvmsView;

// The list of this PC's KVMs over a real local wall: what each row says, and rows held still
// while somebody looks.
class OwnKvmsViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::OwnWallRig> rig;
    QString nowhere = QStringLiteral("127.0.0.1:%1").arg(test::closedPort());

    core::OwnKvm record(const QString& id, const QString& scheme, const QString& name = {},
        const QByteArray& pin = {})
    {
        core::OwnKvm made = fixture::kvm(id, QStringLiteral("kvmd"), scheme + QStringLiteral("://") + nowhere);
        made.name = name;
        made.known_by_certificate = !pin.isEmpty();
        made.certificate = pin;
        return made;
    }
    static QVariant at(const OwnKvmsView& list, int row, const char* role)
    {
        return list.data(list.index(row), list.roleNames().key(role));
    }

private Q_SLOTS:
    void init() { rig = std::make_unique<test::OwnWallRig>(); }
    void cleanup() { rig.reset(); }

    void whatEachRowSays()
    {
        const QByteArray pin = fixture::digestOf(fixture::kvmCertificate);
        core::OwnKvm first = record(QStringLiteral("0000000a"), QStringLiteral("https"), QStringLiteral("Rack A"), pin);
        core::OwnKvm twin = record(QStringLiteral("0000000b"), QStringLiteral("https"), QStringLiteral("Rack B"), pin);
        twin.address = QStringLiteral("https://localhost:%1").arg(test::closedPort());
        twin.kept_beside_twin = true;
        const core::OwnKvm windows = record(QStringLiteral("0000000c"), QStringLiteral("https"));
        const core::OwnKvm plain = record(QStringLiteral("0000000d"), QStringLiteral("http"), {}, pin);
        QVERIFY(rig->write({first, twin, windows, plain}));
        rig->open();
        QVERIFY(rig->own->wall().kvms().size() == 4);

        OwnKvmsView list;
        list.watch(&rig->own->wall());
        QCOMPARE(list.rowTotal(), 0); // nobody looks yet
        list.begin();
        QCOMPARE(list.rowTotal(), 4);
        QCOMPARE(at(list, 0, "key").toString(), first.id);
        QCOMPARE(at(list, 0, "way").toString(), QStringLiteral("certificate"));
        // Three known by one certificate: each names the other two, in wall order.
        QCOMPARE(at(list, 0, "twins").toString(), QStringLiteral("\"Rack B\", ") + nowhere);
        QCOMPARE(at(list, 1, "twins").toString(), QStringLiteral("\"Rack A\", ") + nowhere);
        QCOMPARE(at(list, 2, "twins").toString(), QString()); // not known by a certificate
        QCOMPARE(at(list, 2, "way").toString(), QStringLiteral("windows"));
        QCOMPARE(at(list, 2, "name").toString(), nowhere); // no name: its host
        QCOMPARE(at(list, 2, "host").toString(), nowhere);
        QCOMPARE(at(list, 3, "way").toString(), QStringLiteral("plain")); // pinned, but in the clear
        QCOMPARE(at(list, 3, "twins").toString(), QStringLiteral("\"Rack A\", \"Rack B\""));
        QCOMPARE(at(list, 3, "family").toString(), QStringLiteral("kvmd"));
        QVERIFY(at(list, 3, "noPassword").toBool()); // none kept
        QVERIFY(!at(list, 3, "gone").toBool());
        QVERIFY(!list.data(list.index(4), list.roleNames().key("key")).isValid());
        QVERIFY(!list.data(list.index(0), Qt::UserRole + 9).isValid());
        QCOMPARE(list.rowCount(list.index(0)), 0);
    }

    // While shown: a removed KVM keeps its row marked gone, a new one comes last; once nobody
    // looks and somebody looks again, the list is rebuilt from the wall.
    void rowsHoldStillWhileShown()
    {
        QVERIFY(rig->write({record(QStringLiteral("0000000a"), QStringLiteral("http"), QStringLiteral("A")),
            record(QStringLiteral("0000000b"), QStringLiteral("http"), QStringLiteral("B"))}));
        rig->open();
        OwnKvmsView list;
        list.watch(&rig->own->wall());
        list.begin();
        list.begin(); // a second window
        QSignalSpy changes(&list, &OwnKvmsView::dataChanged);
        QSignalSpy counts(&list, &OwnKvmsView::countChanged);
        QSignalSpy removals(&list, &OwnKvmsView::rowsRemoved);
        QVERIFY(rig->own->wall().remove(QStringLiteral("0000000a")).ok());
        QCOMPARE(list.rowTotal(), 2);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().first().value<QModelIndex>().row(), 0);
        QVERIFY(at(list, 0, "gone").toBool());
        QVERIFY(!at(list, 0, "noPassword").toBool());
        QCOMPARE(at(list, 0, "name").toString(), QStringLiteral("A"));
        QCOMPARE(counts.count(), 0);

        list.end(); // one window still shows it
        core::OwnKvm next = record(QStringLiteral("0000000c"), QStringLiteral("http"), QStringLiteral("C"));
        next.address = QStringLiteral("http://localhost:%1").arg(test::closedPort());
        QVERIFY(rig->own->wall().add(next, QStringLiteral("pw")).ok());
        QCOMPARE(list.rowTotal(), 3);
        QCOMPARE(counts.count(), 1);
        QCOMPARE(removals.count(), 0);
        QCOMPARE(at(list, 2, "name").toString(), QStringLiteral("C"));

        list.end();
        list.end(); // more ends than begins
        QSignalSpy resets(&list, &OwnKvmsView::modelReset);
        list.begin();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(list.rowTotal(), 2);
        QCOMPARE(at(list, 0, "key").toString(), QStringLiteral("0000000b"));

        list.watch(nullptr);
        QCOMPARE(list.rowTotal(), 0);
        QVERIFY(rig->own->wall().remove(QStringLiteral("0000000b")).ok());
        QCOMPARE(list.rowTotal(), 0);
    }
};

QTEST_GUILESS_MAIN(OwnKvmsViewTest)
#include "tst_own_kvms_view.moc"
