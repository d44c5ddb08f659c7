#include "support/wall_rows.h"
#include "ui/wall/wall_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::wallRow;
using zorv::test::wallRows;

namespace {

// The model with the tester watching every signal it sends.
struct Watched {
    WallModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy reset{&model, &QAbstractItemModel::modelReset};
    QSignalSpy counts{&model, &WallModel::countsChanged};
    QSignalSpy groups{&model, &WallModel::groupsChanged};
    QSignalSpy picked{&model, &WallModel::pickedChanged};

    void forget()
    {
        for (QSignalSpy* spy : {&changed, &reset, &counts, &groups, &picked})
            spy->clear();
    }
};

} // namespace

class TestWallModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rolesAndData()
    {
        WallModel model;
        WallModel::Row row = wallRow("pc/a", "no_signal", "Lab");
        row.stream = 5;
        row.ports = {QVariantMap{{"label", "1"}}};
        row.server = {{"power", "on"}};
        row.pictureSize = QSize(1280, 720);
        row.amtView = QStringLiteral("stills");
        row.largeMetaUnsized = QStringLiteral("Power on");
        row.notLive = 7;
        model.setRows({row});
        const auto names = model.roleNames();
        QCOMPARE(names.size(), 26);
        QCOMPARE(names.value(257), "stream");
        QCOMPARE(names.value(271), "picked");
        QCOMPARE(names.value(279), "powerNote");
        QCOMPARE(names.value(280), "shownClass");
        QCOMPARE(names.value(281), "largeMetaUnsized");
        QCOMPARE(names.value(282), "notLive");
        const QModelIndex at = model.index(0);
        QCOMPARE(at.data(257).value<uint>(), 5u);
        QCOMPARE(at.data(260).toString(), "no_signal");
        QCOMPARE(at.data(265).toList(), row.ports);
        QCOMPARE(at.data(266).toMap(), row.server);
        QCOMPARE(at.data(267).toString(), "pc/a");
        QCOMPARE(at.data(282).toInt(), 7);
        QCOMPARE(at.data(269).toString(), "Lab");
        QCOMPARE(at.data(271).toBool(), false);
        QCOMPARE(at.data(272).toString(), "pc");
        QCOMPARE(at.data(274).toBool(), true);
        QCOMPARE(at.data(277).toString(), "stills");
        QCOMPARE(at.data(278).toSize(), QSize(1280, 720));
        QCOMPARE(at.data(280).toString(), "no_signal");
        // Indexes of other models of the same shape stand for rows -1 and 1.
        WallModel wider;
        wider.setRows(wallRows({"x", "y"}));
        QVERIFY(!model.data(wider.index(1), 258).isValid());
        QVERIFY(!model.data(QModelIndex(), 258).isValid());
        QCOMPARE(at.data(281).toString(), "Power on");
        QVERIFY(!at.data(283).isValid());
        QCOMPARE(model.rowCount(at), 0);
    }

    void counts()
    {
        Watched w;
        w.model.setRows({wallRow("a", "online"), wallRow("b", "online"), wallRow("c", "no_signal"),
                         wallRow("d", "offline"), wallRow("e", "auth"), wallRow("f", "error"), wallRow("g", "busy"),
                         wallRow("h", "connecting"), wallRow("i", "Online")});
        QCOMPARE(w.model.all(), 9);
        QCOMPARE(w.model.online(), 2);
        QCOMPARE(w.model.noSignal(), 1);
        QCOMPARE(w.model.attention(), 4);
        QCOMPARE(w.counts.size(), 1);
    }

    // A machine whose card says it is off (a stopped guest, a server that is off) is counted
    // as that: in all, and not as one without a signal, whose card says "No signal".
    void aMachineThatIsOffCountsAsItsCardSays()
    {
        Watched w;
        WallModel::Row off = wallRow("guest", "no_signal");
        off.poweredOff = true;
        w.model.setRows({off, wallRow("kvm", "no_signal"), wallRow("pc", "online")});
        QCOMPARE(w.model.all(), 3);
        QCOMPARE(w.model.noSignal(), 1);
        QCOMPARE(w.model.online(), 1);
        QCOMPARE(w.model.attention(), 0);
        QCOMPARE(w.model.index(0).data(WallModel::ClassRole).toString(), QString());
        QCOMPARE(w.model.index(1).data(WallModel::ClassRole).toString(), "no_signal");
    }

    // A status update with the same machines in the same order announces the changed rows only.
    void updatesInPlace()
    {
        Watched w;
        w.model.setRows(wallRows({"a", "b", "c"}));
        w.forget();

        auto rows = wallRows({"a", "b", "c"});
        rows[1].text = QStringLiteral("Something new");
        w.model.setRows(rows);
        QCOMPARE(w.reset.size(), 0);
        QCOMPARE(w.changed.size(), 1);
        QCOMPARE(w.changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(w.changed.at(0).at(1).toModelIndex().row(), 1);
        QVERIFY(w.changed.at(0).at(2).value<QList<int>>().isEmpty());
        QCOMPARE(w.counts.size(), 1);
        QCOMPARE(w.groups.size(), 0);
        QCOMPARE(w.model.index(1).data(WallModel::TextRole).toString(), "Something new");

        // Nothing new: nothing said.
        w.forget();
        w.model.setRows(rows);
        QCOMPARE(w.changed.size() + w.reset.size() + w.counts.size(), 0);

        // Fields inside the lists and maps count too.
        rows[0].ports = {QVariantMap{{"label", "1"}, {"shown", false}}};
        w.model.setRows(rows);
        w.forget();
        rows[0].ports = {QVariantMap{{"label", "1"}, {"shown", true}}};
        rows[2].pictureSize = QSize(1024, 768);
        w.model.setRows(rows);
        QCOMPARE(w.changed.size(), 2);
        QCOMPARE(w.reset.size(), 0);
    }

    void membershipResets_data()
    {
        QTest::addColumn<QStringList>("next");
        QTest::newRow("other order") << QStringList{"c", "a", "b"};
        QTest::newRow("one more") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("one less") << QStringList{"a", "c"};
        QTest::newRow("one other") << QStringList{"a", "b", "x"};
        QTest::newRow("empty") << QStringList{};
    }
    void membershipResets()
    {
        QFETCH(QStringList, next);
        Watched w;
        w.model.setRows(wallRows({"a", "b", "c"}));
        w.forget();
        w.model.setRows(wallRows(next));
        QCOMPARE(w.reset.size(), 1);
        QCOMPARE(w.changed.size(), 0);
        QCOMPARE(w.counts.size(), 1);
        QCOMPARE(w.model.rowCount(), next.size());
        for (int i = 0; i < next.size(); ++i)
            QCOMPARE(w.model.indexOf(next.at(i)), i);
        QCOMPARE(w.model.indexOf("gone"), -1);
    }

    void groups()
    {
        Watched w;
        auto rows = QList<WallModel::Row>{wallRow("a", "online", "rack 10"), wallRow("b", "online", "Lab"),
                                          wallRow("c", "online", "lab"), wallRow("d", "online", "rack 9"),
                                          wallRow("e", "online", ""), wallRow("f", "online", "Lab")};
        w.model.setRows(rows);
        const QStringList groups = w.model.groups();
        QCOMPARE(groups.size(), 4);
        QVERIFY(groups.contains("Lab") && groups.contains("lab"));
        QCOMPARE(groups.mid(2), (QStringList{"rack 9", "rack 10"}));
        QCOMPARE(w.groups.size(), 1);

        // A change that leaves the groups as they were says nothing of them.
        rows[0].status = QStringLiteral("offline");
        w.model.setRows(rows);
        QCOMPARE(w.groups.size(), 1);

        rows[0].group = QStringLiteral("rack 11");
        w.model.setRows(rows);
        QCOMPARE(w.groups.size(), 2);
        QCOMPARE(w.model.groups().last(), "rack 11");
    }

    void picking()
    {
        Watched w;
        w.model.setRows({wallRow("a"), wallRow("b"), wallRow("c", "online", {}, "pc", false)});
        w.forget();

        w.model.setPicked("b", true);
        QCOMPARE(w.picked.size(), 1);
        QCOMPARE(w.changed.size(), 1);
        QCOMPARE(w.changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(w.changed.at(0).at(2).value<QList<int>>(), QList<int>{WallModel::PickedRole});
        QVERIFY(w.model.index(1).data(WallModel::PickedRole).toBool());

        // Nothing to do: nothing said.
        w.forget();
        w.model.setPicked("b", true);
        w.model.setPicked("c", true);
        w.model.setPicked("nobody", true);
        w.model.setPicked("a", false);
        QCOMPARE(w.picked.size() + w.changed.size(), 0);
        QCOMPARE(w.model.pickedCount(), 1);

        w.model.pickMany({"c", "a", "nobody"});
        QCOMPARE(w.model.pickedInOrder(), (QStringList{"a", "b"}));
        QCOMPARE(w.picked.size(), 1);

        w.forget();
        w.model.clearPicked();
        QCOMPARE(w.picked.size(), 1);
        QCOMPARE(w.changed.size(), 1);
        QCOMPARE(w.changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(w.changed.at(0).at(1).toModelIndex().row(), 2);
        w.model.clearPicked();
        QCOMPARE(w.picked.size(), 1);
    }

    void pickedSurvivesOnlyWhileActable()
    {
        Watched w;
        auto rows = wallRows({"a", "b", "c"});
        w.model.setRows(rows);
        w.model.pickMany({"a", "b", "c"});
        w.forget();

        // In place: b is no longer actable and leaves, with one pickedChanged for the update.
        rows[1].actable = false;
        rows[2].actable = false;
        w.model.setRows(rows);
        QCOMPARE(w.model.pickedInOrder(), QStringList{"a"});
        QCOMPARE(w.picked.size(), 1);
        QCOMPARE(w.changed.size(), 2);

        // A reset keeps the picked machines that stay and are actable.
        w.model.pickMany({"b"});
        rows = wallRows({"x", "a"});
        w.forget();
        w.model.setRows(rows);
        QCOMPARE(w.model.pickedInOrder(), QStringList{"a"});
        QCOMPARE(w.picked.size(), 0);

        rows = wallRows({"x"});
        w.model.setRows(rows);
        QCOMPARE(w.model.pickedCount(), 0);
        QCOMPARE(w.picked.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWallModel)
#include "tst_wall_model.moc"
