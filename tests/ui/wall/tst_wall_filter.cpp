#include "support/wall_rows.h"
#include "ui/wall/wall_filter.h"
#include "ui/wall/wall_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::wallRow;

namespace {

QList<WallModel::Row> fixture()
{
    return {
        wallRow("web10", "online", "Lab"),      wallRow("web2", "no_signal", "lab"),
        wallRow("db1", "offline"),              wallRow("RACKMON", "no_signal"),
        wallRow("files", "no_signal", "Rack 2"), wallRow("PC10", "connecting", "Lab"),
        wallRow("pc2", "busy", "Lab"),          wallRow("pc1", "auth"),
        wallRow("srv1", "online", {}, "server"), wallRow("srv0", "online", {}, "server"),
    };
}

struct Shown {
    WallModel model;
    WallFilter filter;
    QAbstractItemModelTester tester{&filter, QAbstractItemModelTester::FailureReportingMode::QtTest};

    explicit Shown(QList<WallModel::Row> rows = fixture())
    {
        filter.setSourceModel(&model);
        QObject::connect(&model, &WallModel::groupsChanged, &filter, &WallFilter::refilter);
        model.setRows(std::move(rows));
    }
    QStringList keys() const { return keysShown(filter); }
};

} // namespace

class TestWallFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void narrowsAndSorts_data()
    {
        QTest::addColumn<QString>("show");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("keys");
        const QStringList all{"web10", "web2", "db1", "RACKMON", "files", "PC10", "pc2", "pc1", "srv1", "srv0"};
        QTest::newRow("everything, as arranged") << "all" << "" << "" << "" << all;
        QTest::newRow("no signal and RACK in any field")
            << "no_signal" << "RACK" << "" << "" << QStringList{"RACKMON", "files"};
        QTest::newRow("find in the address") << "all" << "db1.LAN" << "" << "" << QStringList{"db1"};
        QTest::newRow("find trimmed, any case") << "all" << "  pc1 " << "" << "" << QStringList{"PC10", "pc1"};
        QTest::newRow("spaces only") << "all" << "   " << "" << "" << all;
        QTest::newRow("attention") << "attention" << "" << "" << "" << QStringList{"db1", "pc2", "pc1"};
        QTest::newRow("empty class") << "" << "" << "" << "" << QStringList{"PC10"};
        QTest::newRow("lab is not Lab") << "all" << "" << "lab" << "" << QStringList{"web2"};
        QTest::newRow("Lab by name") << "all" << "" << "Lab" << "name" << QStringList{"pc2", "PC10", "web10"};
        QTest::newRow("a group gone narrows nothing") << "online" << "" << "Gone" << "" << QStringList{"web10", "srv1", "srv0"};
        QTest::newRow("by name, numeric")
            << "all" << "" << "" << "name"
            << QStringList{"db1", "files", "pc1", "pc2", "PC10", "RACKMON", "srv0", "srv1", "web2", "web10"};
        QTest::newRow("by group, none last")
            << "all" << "" << "" << "group"
            << QStringList{"pc2", "PC10", "web2", "web10", "files", "db1", "pc1", "RACKMON", "srv0", "srv1"};
        QTest::newRow("by state, problems first")
            << "all" << "" << "" << "state"
            << QStringList{"db1", "pc1", "pc2", "files", "RACKMON", "web2", "srv0", "srv1", "web10", "PC10"};
        QTest::newRow("not an order") << "all" << "" << "" << "size" << all;
    }
    void narrowsAndSorts()
    {
        QFETCH(QString, show);
        QFETCH(QString, find);
        QFETCH(QString, group);
        QFETCH(QString, order);
        QFETCH(QStringList, keys);
        Shown shown;
        shown.filter.setShow(show);
        shown.filter.setFind(find);
        shown.filter.setGroup(group);
        shown.filter.setOrder(order);
        QCOMPARE(shown.keys(), keys);
        QCOMPARE(shown.filter.count(), keys.size());
    }

    // A machine whose card says it is off is no machine without a signal: only "all" shows it,
    // and it sorts with the states that need nothing.
    void aMachineThatIsOffShowsAsItsCardSays()
    {
        WallModel::Row off = wallRow("guest", "no_signal");
        off.poweredOff = true;
        Shown shown({wallRow("kvm", "no_signal"), off, wallRow("pc", "online"), wallRow("db", "offline")});
        shown.filter.setShow(QStringLiteral("no_signal"));
        QCOMPARE(shown.keys(), QStringList{"kvm"});
        shown.filter.setShow(QStringLiteral("all"));
        shown.filter.setOrder(QStringLiteral("state"));
        QCOMPARE(shown.keys(), (QStringList{"db", "kvm", "pc", "guest"}));
    }

    // The chosen group leaves the wall: everything shows; it comes back: it narrows again.
    void groupNarrowingLapses()
    {
        Shown shown;
        shown.filter.setShow("online");
        shown.filter.setGroup("Lab");
        QCOMPARE(shown.keys(), QStringList{"web10"});
        QSignalSpy count(&shown.filter, &WallFilter::countChanged);

        auto rows = fixture();
        for (auto& row : rows)
            if (row.group == QLatin1String("Lab"))
                row.group = QStringLiteral("Moved");
        shown.model.setRows(rows);
        QCOMPARE(shown.keys(), (QStringList{"web10", "srv1", "srv0"}));
        QVERIFY(!count.isEmpty());

        shown.model.setRows(fixture());
        QCOMPARE(shown.keys(), QStringList{"web10"});
        QCOMPARE(shown.filter.group(), "Lab");
    }

    void followsRowChanges()
    {
        Shown shown;
        shown.filter.setShow("online");
        shown.filter.setOrder("name");
        QCOMPARE(shown.keys(), (QStringList{"srv0", "srv1", "web10"}));
        auto rows = fixture();
        rows[0].status = QStringLiteral("offline");
        rows[9].name = QStringLiteral("zz");
        shown.model.setRows(rows);
        QCOMPARE(shown.keys(), (QStringList{"srv1", "srv0"}));
    }

    void oneSource()
    {
        Shown shown;
        shown.filter.setShow("no_signal");
        shown.filter.setFind("nothing like it");
        shown.filter.setGroup("lab");
        shown.filter.setOrder("name");
        QSignalSpy count(&shown.filter, &WallFilter::countChanged);
        shown.filter.onlySource(true, "server");
        QCOMPARE(shown.keys(), (QStringList{"srv1", "srv0"}));
        QVERIFY(!count.isEmpty());
        count.clear();
        shown.filter.onlySource(true, "server");
        QCOMPARE(count.size(), 0);
        shown.filter.onlySource(false, "server");
        QVERIFY(!shown.filter.oneSource());
        QCOMPARE(shown.filter.count(), 0);
        shown.filter.setFind({});
        QCOMPARE(shown.keys(), QStringList{"web2"});
    }

    void signals()
    {
        Shown shown;
        QStringList said;
        for (auto [signal, name] : {std::pair{&WallFilter::showChanged, "show"}, {&WallFilter::findChanged, "find"},
                                    {&WallFilter::groupChanged, "group"}, {&WallFilter::orderChanged, "order"},
                                    {&WallFilter::countChanged, "count"}})
            connect(&shown.filter, signal, this, [&said, name = QString::fromLatin1(name)] { said << name; });
        shown.filter.setShow("all");
        shown.filter.setOrder("size");
        shown.filter.setGroup({});
        QCOMPARE(said, QStringList{});

        shown.filter.setShow("online");
        QCOMPARE(said.mid(said.indexOf("show")), (QStringList{"show", "count"}));
        said.clear();
        shown.filter.setOrder("name");
        QVERIFY(said.contains("order"));
        said.clear();
        shown.filter.setOrder("size");
        QCOMPARE(shown.filter.order(), "");
        QVERIFY(said.contains("order"));
    }

    void groupNeedsAWallModel()
    {
        QStandardItemModel other;
        auto* item = new QStandardItem;
        item->setData("Lab", WallModel::GroupRole);
        other.appendRow(item);
        other.appendRow(new QStandardItem);
        WallFilter filter;
        filter.setSourceModel(&other);
        QCOMPARE(filter.rowCount(), 2);
        filter.setGroup("Lab");
        QCOMPARE(filter.rowCount(), 1);
        filter.setGroup("Gone");
        QCOMPARE(filter.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWallFilter)
#include "tst_wall_filter.moc"
