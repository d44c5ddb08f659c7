// test-needs: user
// The saved workspaces over a settings file in a temporary folder: names checked and
// simplified, at most 16 kept, renames and removals by id, opening handed to the windows, a
// failed write said, and nothing at all while the app lock restricts.
#include "core/store/settings.h"
#include "support/lock_rig.h"
#include "ui/lock/app_lock.h"
#include "ui/windows/workspaces_view.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace zorv;
using core::WallWindow;
using ui::WorkspacesView;

namespace {

QList<WallWindow> twoWindows()
{
    WallWindow pc;
    pc.source = QStringLiteral("pc");
    WallWindow server;
    server.source = QStringLiteral("https://zorv.test/");
    server.columns = 3;
    return {pc, server};
}

} // namespace

class TestWorkspacesView : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<WorkspacesView> view;
    QList<WallWindow> open;
    QList<QList<WallWindow>> opened;
    bool openAccepted = true;

    QString idOf(const QString& name) const
    {
        for (const core::Workspace& w : settings->values().workspaces)
            if (w.name == name)
                return w.id;
        return {};
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(folder.isValid());
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        view = std::make_unique<WorkspacesView>(*settings);
        open = twoWindows();
        opened.clear();
        openAccepted = true;
        view->serve([this] { return open; },
                    [this](const QList<WallWindow>& windows) {
                        opened.append(windows);
                        return openAccepted;
                    });
    }

    void checksAndSimplifiesNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("kept");
        QTest::newRow("simplified") << "  Night   shift \t" << true << "Night shift";
        QTest::newRow("80 fit") << QString(80, u'n') << true << QString(80, u'n');
        QTest::newRow("81 do not") << QString(81, u'n') << false << QString();
        QTest::newRow("only spaces") << "   " << false << QString();
        QTest::newRow("a lone surrogate") << QString(QChar(0xD800)) << false << QString();
    }
    void checksAndSimplifiesNames()
    {
        QFETCH(QString, typed);
        QFETCH(bool, saved);
        QFETCH(QString, kept);
        QCOMPARE(view->save(typed), saved);
        if (saved) {
            QCOMPARE(settings->values().workspaces.size(), 1);
            QCOMPARE(settings->values().workspaces.first().name, kept);
            QCOMPARE(settings->values().workspaces.first().windows, twoWindows());
            QVERIFY(QRegularExpression(QStringLiteral("\\A[0-9a-f]{32}\\z"))
                        .match(settings->values().workspaces.first().id)
                        .hasMatch());
            QCOMPARE(view->problem(), QString());
            // It is on disk: a new store reads it.
            core::Settings again(settings->path());
            QCOMPARE(again.values().workspaces.size(), 1);
        } else {
            QVERIFY(settings->values().workspaces.isEmpty());
            QCOMPARE(view->problem(), QStringLiteral("Use a workspace name with 1 to 80 characters."));
        }
    }

    void namesAreUniqueWithoutRegardToCase()
    {
        QVERIFY(view->save(QStringLiteral("Day")));
        QVERIFY(view->save(QStringLiteral("Night")));
        QVERIFY(!view->save(QStringLiteral("DAY")));
        QCOMPARE(view->problem(), QStringLiteral("A workspace already has this name."));
        QVERIFY(!view->rename(idOf(QStringLiteral("Night")), QStringLiteral("day")));
        QVERIFY(view->rename(idOf(QStringLiteral("Day")), QStringLiteral("DAY")));
        QCOMPARE(settings->values().workspaces.first().name, QStringLiteral("DAY"));
        const QVariantList entries = view->entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(1).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Night"));
        QCOMPARE(entries.at(1).toMap().value(QStringLiteral("windows")).toInt(), 2);
    }

    void keepsSixteenAndStillReplaces()
    {
        for (int i = 0; i < 16; ++i)
            QVERIFY(view->save(QStringLiteral("w%1").arg(i)));
        QVERIFY(!view->save(QStringLiteral("one more")));
        QCOMPARE(view->problem(), QStringLiteral("You can save up to 16 workspaces. Remove one before adding another."));
        open = {twoWindows().first()};
        const QString id = idOf(QStringLiteral("w3"));
        QVERIFY(view->save(QStringLiteral("w3 again"), id));
        QCOMPARE(settings->values().workspaces.size(), 16);
        QCOMPARE(settings->values().workspaces.at(3).id, id);
        QCOMPARE(settings->values().workspaces.at(3).windows.size(), 1);
    }

    void refusesWhatCannotBeDoneNow()
    {
        open.clear();
        QVERIFY(!view->save(QStringLiteral("busy")));
        QCOMPARE(view->problem(), QStringLiteral("Finish the current operation before saving a workspace."));

        open = twoWindows();
        QVERIFY(view->save(QStringLiteral("kept")));
        const QString id = idOf(QStringLiteral("kept"));
        QVERIFY(view->restore(id));
        QCOMPARE(opened, QList<QList<WallWindow>>{twoWindows()});
        openAccepted = false;
        QVERIFY(!view->restore(id));
        QCOMPARE(view->problem(), QStringLiteral("The workspace could not be opened. Finish any active control, file "
                                                 "or device operation and try again."));
        QVERIFY(view->remove(id));
        for (auto step : {0, 1, 2}) {
            const bool done = step == 0 ? view->remove(id) : step == 1 ? view->restore(id) : view->rename(id, "x");
            QVERIFY(!done);
            QCOMPARE(view->problem(), QStringLiteral("This workspace is no longer saved."));
        }
    }

    void saysWhenTheFileCannotBeWritten()
    {
        if (geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
        const bool saved = view->save(QStringLiteral("only now"));
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!saved);
        QCOMPARE(view->problem(), QStringLiteral("The change is available now, but could not be saved on this PC."));
        QCOMPARE(settings->values().workspaces.size(), 1);
    }

    void nothingWhileTheLockRestricts()
    {
        QVERIFY(view->save(QStringLiteral("kept")));
        lockrig::OpenLock rig;
        view->useAppLock(rig.lock.get());
        QSignalSpy changed(view.get(), &WorkspacesView::changed);
        view->setProblem(QStringLiteral("something"));
        rig.restrict();
        QVERIFY(changed.count() >= 2);
        QVERIFY(!view->allowed());
        QVERIFY(view->entries().isEmpty());
        QCOMPARE(view->problem(), QString());
        const QString id = idOf(QStringLiteral("kept"));
        QVERIFY(!view->save(QStringLiteral("other")));
        QVERIFY(!view->rename(id, QStringLiteral("other")));
        QVERIFY(!view->restore(id));
        QVERIFY(!view->remove(id));
        QCOMPARE(settings->values().workspaces.size(), 1);
        QVERIFY(opened.isEmpty());
        rig.open();
        QVERIFY(view->allowed());
        QCOMPARE(view->entries().size(), 1);
    }
};

QTEST_MAIN(TestWorkspacesView)
#include "tst_workspaces_view.moc"
