#include "core/store/settings.h"
#include "core/store/window_slot.h"
#include "support/file_writes.h"
#include "support/wall_rows.h"
#include "ui/wall/wall_choices.h"
#include "ui/wall/wall_view.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zorv;
using core::WallWindow;
using test::wallRow;
using ui::WallChoices;
using ui::WallView;

// One window's choices kept in slot 1 of a settings file in a temporary folder, with a count
// of the file's writes.
class TestWallChoices : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<core::WindowSlot> slot;
    std::unique_ptr<test::FileWrites> writes;
    std::unique_ptr<WallView> view;

    QString path() const { return folder.filePath(QStringLiteral("settings.json")); }
    // Starts over a settings file whose "windows" are `windows`, for the window of `slotNumber`.
    void start(const QJsonArray& windows, unsigned slotNumber = 1)
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"windows", windows}}).toJson());
        file.close();
        settings = std::make_unique<core::Settings>(path());
        slot = std::make_unique<core::WindowSlot>(*settings, slotNumber);
        writes = std::make_unique<test::FileWrites>(path());
        view = std::make_unique<WallView>(nullptr, 20000);
        view->machines()->setRows({wallRow("pc/a1", "online", "A"), wallRow("pc/b1", "online", "B"),
                                   wallRow("pc/b2", "auth_failed", "B"), wallRow("pc/c1", "online", "C")});
    }
    // A server window with a place, so that it shows whether they are written back unchanged.
    static QJsonObject serverWindow()
    {
        return {{"source", "https://wall.example:8443/"},
                {"place", QJsonObject{{"x", 10}, {"y", 20}, {"width", 800}, {"height", 600}}}};
    }
    // The record with the four choices set and its source and place unchanged.
    static WallWindow withChoices(WallWindow record, const QString& group, const QString& order, int columns, bool rotate)
    {
        record.group = group;
        record.order = order;
        record.columns = columns;
        record.rotate = rotate;
        return record;
    }
    // What the settings file holds for slot 1 now.
    WallWindow onDisk() const
    {
        const core::Settings file(path());
        return file.values().windows.value(1);
    }

private Q_SLOTS:
    void cleanup()
    {
        view.reset();
        writes.reset();
        slot.reset();
        settings.reset();
    }

    void opensAsSaved_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("rotate");
        QTest::newRow("every choice") << QJsonObject{{"group", "B"}, {"order", "state"}, {"columns", 3}, {"rotate", true}}
                                      << "B" << "state" << 3 << true;
        QTest::newRow("no columns") << QJsonObject{{"group", "B"}} << "B" << "" << 0 << false;
        QTest::newRow("columns 9") << QJsonObject{{"columns", 9}} << "" << "" << 0 << false;
        QTest::newRow("unknown order") << QJsonObject{{"order", "size"}, {"columns", 6}} << "" << "" << 6 << false;
        QTest::newRow("no record for the slot") << QJsonObject() << "" << "" << 0 << false;
    }
    void opensAsSaved()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, group);
        QFETCH(QString, order);
        QFETCH(int, columns);
        QFETCH(bool, rotate);
        start(record.isEmpty() ? QJsonArray{} : QJsonArray{QJsonObject(), record});
        // What the view held before is replaced.
        view->setColumns(5);
        view->shown()->setOrder("name");
        view->shown()->setGroup("C");
        view->setRotating(true);

        WallChoices choices(*view, *slot);
        QCOMPARE(view->shown()->group(), group);
        QCOMPARE(view->shown()->order(), order);
        QCOMPARE(view->columns(), columns);
        QCOMPARE(view->rotating(), rotate);
        QCOMPARE(writes->count(), 0);
    }

    void eachChoiceOfTheUserIsSaved()
    {
        start({QJsonObject(), serverWindow()});
        WallChoices choices(*view, *slot);
        const WallWindow before = onDisk();
        QVERIFY(before.place);

        view->shown()->setGroup("B");
        QCOMPARE(writes->count(), 1);
        view->shown()->setOrder("group");
        QCOMPARE(writes->count(), 2);
        view->setColumns(12); // the view holds at most 6
        QCOMPARE(writes->count(), 3);
        view->setRotating(true);
        QCOMPARE(writes->count(), 4);

        QCOMPARE(onDisk(), withChoices(before, "B", "group", 6, true));

        // Saving what is already saved writes no file.
        QVERIFY(choices.save().ok());
        view->shown()->setOrder("by size"); // read as the wall's own order: a change
        QCOMPARE(writes->count(), 5);
        QCOMPARE(onDisk().order, "");
        QVERIFY(choices.save().ok());
        QCOMPARE(writes->count(), 5);
    }

    void theTurnsOfTheGroupsAreNotSaved()
    {
        start({});
        WallChoices choices(*view, *slot);
        view->shown()->setGroup("B");
        view->setRotating(true);
        view->setDisplaying(true);
        QCOMPARE(writes->count(), 2);

        view->turnGroups();
        QCOMPARE(view->shown()->group(), "C");
        view->turnGroups();
        QCOMPARE(view->shown()->group(), "A");
        QCOMPARE(writes->count(), 2);
        QCOMPARE(onDisk().group, "B");

        // Turning off saves the group the user chose, not the one the turns reached.
        view->setRotating(false);
        QCOMPARE(writes->count(), 3);
        QCOMPARE(onDisk().group, "B");
        QVERIFY(!onDisk().rotate);

        // A group the user picks between turns is theirs.
        view->setRotating(true);
        view->turnGroups();
        view->shown()->setGroup("A");
        QCOMPARE(onDisk().group, "A");
        QCOMPARE(writes->count(), 5);
    }

    void aSlotAbove7SavesNothing()
    {
        start({}, 8);
        WallChoices choices(*view, *slot);
        view->shown()->setGroup("B");
        view->setColumns(2);
        QVERIFY(choices.save().ok());
        QCOMPARE(writes->count(), 0);
        QVERIFY(settings->values().windows.isEmpty());
        QCOMPARE(view->columns(), 2);
    }

    void aWorkspaceIsAppliedAndSavedOnce()
    {
        start({QJsonObject(), serverWindow()});
        WallChoices choices(*view, *slot);
        const WallWindow before = onDisk();
        view->shown()->setFind("c1");
        view->shown()->setShow("no_signal");
        view->setDisplaying(true);
        view->enlarge("pc/c1");
        const int wroteBefore = writes->count();

        WallWindow workspace;
        workspace.source = "pc"; // the session's, not the choices'
        workspace = withChoices(workspace, "B", "group", 3, true);
        QVERIFY(choices.apply(workspace).ok());

        QCOMPARE(writes->count(), wroteBefore + 1);
        QCOMPARE(onDisk(), withChoices(before, "B", "group", 3, true));
        QVERIFY(!view->displaying());
        QVERIFY(view->enlarged().isEmpty());
        QCOMPARE(view->shown()->find(), "");
        // The whole group is shown, whatever the state of its machines.
        QCOMPARE(view->shown()->show(), "all");
        QCOMPARE(view->shown()->count(), 2);

        // Picking and arranging end too; the same choices again write nothing.
        view->setSelecting(true);
        view->togglePicked("pc/b1");
        QCOMPARE(view->picked(), 1);
        QVERIFY(choices.apply(workspace).ok());
        QVERIFY(!view->selecting());
        QCOMPARE(view->picked(), 0);
        view->setOrderSource("pc");
        view->arrange();
        QVERIFY(view->arranging());
        QVERIFY(choices.apply(workspace).ok());
        QVERIFY(!view->arranging());
        QCOMPARE(writes->count(), wroteBefore + 1);
    }

    // A write that fails leaves the choices in force for this run and is answered as failed.
    void aFailedWriteIsAnsweredButKeepsTheChoices()
    {
        QFile blocker(folder.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("blocker/settings.json")));
        slot = std::make_unique<core::WindowSlot>(*settings, 0);
        view = std::make_unique<WallView>(nullptr, 20000);
        WallChoices choices(*view, *slot);

        WallWindow workspace;
        workspace.columns = 4;
        const base::Result<void> saved = choices.apply(workspace);
        QVERIFY(!saved.ok());
        QVERIFY(saved.error().is("settings"));
        QCOMPARE(view->columns(), 4);
        QCOMPARE(settings->values().windows.value(0).columns, 4);
    }
};

QTEST_GUILESS_MAIN(TestWallChoices)
#include "tst_wall_choices.moc"
