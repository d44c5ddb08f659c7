#include "core/store/wall_window.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using zorv::core::readPlace;
using zorv::core::readWallWindow;
using zorv::core::readWorkspaces;
using zorv::core::WallWindow;
using zorv::core::wallWindowJson;
using zorv::core::Workspace;
using zorv::core::workspacesJson;

namespace {

QJsonObject goodPlace()
{
    return {{"x", 10}, {"y", -20}, {"width", 800}, {"height", 600}, {"maximized", true}, {"full_screen", false}};
}

QString idOf(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

QJsonObject workspace(const QString& id, const QString& name, int windows = 1)
{
    QJsonArray array;
    for (int i = 0; i < windows; ++i)
        array.append(QJsonObject{{"source", "pc"}, {"columns", i % 7}});
    return {{"id", id}, {"name", name}, {"windows", array}};
}

} // namespace

class WallWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSourceIsKeptOnlyInItsOwnForm_data()
    {
        QTest::addColumn<QJsonValue>("source");
        QTest::addColumn<QString>("read");
        QTest::newRow("pc") << QJsonValue("pc") << "pc";
        QTest::newRow("connect") << QJsonValue("connect") << "connect";
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "";
        QTest::newRow("not a string") << QJsonValue(3) << "";
        QTest::newRow("server root") << QJsonValue("https://zorv.lan:8787/") << "https://zorv.lan:8787/";
        QTest::newRow("http server root") << QJsonValue("http://10.0.0.2/") << "http://10.0.0.2/";
        QTest::newRow("no final slash") << QJsonValue("https://zorv.lan:8787") << "connect";
        QTest::newRow("no scheme") << QJsonValue("zorv.lan:8787/") << "connect";
        QTest::newRow("letter case") << QJsonValue("https://Zorv.lan/") << "connect";
        QTest::newRow("a path") << QJsonValue("https://zorv.lan/x") << "connect";
        QTest::newRow("PC") << QJsonValue("PC") << "connect";
        QTest::newRow("2049 characters")
            << QJsonValue(QStringLiteral("https://zorv.lan/") + QString(2049 - 17, QLatin1Char('a'))) << "connect";
    }
    void aSourceIsKeptOnlyInItsOwnForm()
    {
        QFETCH(QJsonValue, source);
        QFETCH(QString, read);
        QJsonObject object;
        if (!source.isUndefined())
            object.insert("source", source);
        QCOMPARE(readWallWindow(object).source, read);
    }

    void aPlaceIsAllOrNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("held");
        QTest::newRow("as it is") << "" << QJsonValue() << true;
        QTest::newRow("width 99") << "width" << QJsonValue(99) << false;
        QTest::newRow("width 32000") << "width" << QJsonValue(32000) << true;
        QTest::newRow("height 32001") << "height" << QJsonValue(32001) << false;
        QTest::newRow("x -100000") << "x" << QJsonValue(-100000) << true;
        QTest::newRow("y 100001") << "y" << QJsonValue(100001) << false;
        QTest::newRow("x 10.5") << "x" << QJsonValue(10.5) << false;
        QTest::newRow("x a string") << "x" << QJsonValue("10") << false;
        QTest::newRow("y missing") << "y" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("maximized not a boolean") << "maximized" << QJsonValue(1) << true;
    }
    void aPlaceIsAllOrNothing()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, held);
        QJsonObject place = goodPlace();
        if (!key.isEmpty()) {
            place.remove(key);
            if (!value.isUndefined())
                place.insert(key, value);
        }
        const std::optional<WallWindow::Place> read = readPlace(place);
        QCOMPARE(read.has_value(), held);
        if (held) {
            QCOMPARE(read->y, -20);
            QCOMPARE(read->maximized, key != QLatin1String("maximized"));
            QVERIFY(!read->full_screen);
        }
        QVERIFY(!readPlace(QJsonValue("x")));
    }

    void theWallsArrangementKeepsOnlyWhatItKnows()
    {
        QJsonObject object{{"group", QString(300, QLatin1Char('g'))}, {"order", "state"}, {"columns", 6}, {"rotate", true}};
        WallWindow window = readWallWindow(object);
        QCOMPARE(window.group.size(), 300);
        QCOMPARE(window.order, QStringLiteral("state"));
        QCOMPARE(window.columns, 6);
        QVERIFY(window.rotate);

        object = {{"group", QString(301, QLatin1Char('g'))}, {"order", "Name"}, {"columns", 7}, {"rotate", "yes"}};
        QCOMPARE(readWallWindow(object), WallWindow());
        object.insert("columns", 2.5);
        QCOMPARE(readWallWindow(object).columns, 0);
        object.insert("columns", -1);
        QCOMPARE(readWallWindow(object).columns, 0);
        QCOMPARE(readWallWindow(QJsonValue(QJsonArray{1})), WallWindow());
    }

    void aWindowIsWrittenAndReadBack()
    {
        const WallWindow onlySource = readWallWindow(QJsonObject{{"source", "pc"}});
        QVERIFY(!onlySource.place);
        const QJsonObject written = wallWindowJson(onlySource);
        QCOMPARE(written, (QJsonObject{{"source", "pc"}, {"group", ""}, {"order", ""}, {"columns", 0}, {"rotate", false}}));
        QVERIFY(!wallWindowJson(WallWindow()).contains("source"));

        WallWindow full;
        full.source = "https://zorv.lan:8787/";
        full.place = WallWindow::Place{-5, 7, 1280, 720, false, true};
        full.group = "Lab";
        full.order = "group";
        full.columns = 4;
        full.rotate = true;
        QCOMPARE(readWallWindow(wallWindowJson(full)), full);
        QCOMPARE(wallWindowJson(full).value("place").toObject().keys().size(), 6);
    }

    void workspacesFollowTheirRules()
    {
        QJsonArray array{
            workspace(idOf(1), "  Night   shift "),
            workspace(idOf(1), "Same id"),
            workspace(idOf(2), "night shift"),
            workspace(idOf(3), "NIGHT  SHIFT"),
            workspace(idOf(4), QString(81, QLatin1Char('n'))),
            workspace(QStringLiteral("ABCDEF") + idOf(5).mid(6), "Upper case id"),
            workspace(QStringLiteral("a") + idOf(6), "Long id"),
            workspace(idOf(7), "   "),
            workspace(idOf(8), "No windows", 0),
            workspace(idOf(9), "Nine windows", 9),
            workspace(idOf(10), QString(80, QLatin1Char('m')), 8),
            QJsonValue("not an object"),
        };
        const QList<Workspace> read = readWorkspaces(array);
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0].id, idOf(1));
        QCOMPARE(read[0].name, QStringLiteral("Night shift"));
        QCOMPARE(read[0].windows.size(), 1);
        QCOMPARE(read[0].windows[0].source, QStringLiteral("pc"));
        QCOMPARE(read[1].id, idOf(10));
        QCOMPARE(read[1].windows.size(), 8);
        QCOMPARE(read[1].windows[6].columns, 6);
        QCOMPARE(read[1].windows[7].columns, 0);
    }

    void aBadWindowInAWorkspaceIsADefaultWindow()
    {
        QJsonObject object = workspace(idOf(1), "One");
        object.insert("windows", QJsonArray{QJsonValue(7), QJsonObject{{"source", "https://x/y"}}});
        const QList<Workspace> read = readWorkspaces(QJsonArray{object});
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].windows, (QList<WallWindow>{WallWindow(), readWallWindow(QJsonObject{{"source", "connect"}})}));
    }

    void onlySixteenWorkspacesAndEightWindowsCount()
    {
        QJsonArray array;
        for (int i = 0; i < 20; ++i)
            array.append(workspace(idOf(i + 1), QStringLiteral("Space %1").arg(i)));
        // A bad element among the first 16 is not made up for by the 17th.
        array[3] = QJsonValue("bad");
        QList<Workspace> read = readWorkspaces(array);
        QCOMPARE(read.size(), 15);
        QCOMPARE(read.last().id, idOf(16));

        array[3] = workspace(idOf(4), QStringLiteral("Space 3"));
        read = readWorkspaces(array);
        QCOMPARE(read.size(), 16);
        QCOMPARE(read, readWorkspaces(workspacesJson(read)));

        // The writer holds to the same limits whatever it is given.
        QList<Workspace> many = read + read;
        for (Workspace& one : many)
            one.windows = QList<WallWindow>(10, WallWindow());
        const QJsonArray written = workspacesJson(many);
        QCOMPARE(written.size(), 16);
        QCOMPARE(written[0].toObject().value("windows").toArray().size(), 8);
        QCOMPARE(written[0].toObject().keys(), QStringList({"id", "name", "windows"}));
    }
};

QTEST_GUILESS_MAIN(WallWindowsTest)
#include "tst_wall_windows.moc"
