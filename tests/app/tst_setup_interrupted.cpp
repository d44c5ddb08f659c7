// An update by the setup program killed at each of its steps in turn (the setup's own test hook
// ends it with SIGKILL there): the launcher always starts a whole copy, old or new; the program
// says the update did not finish and names the command that ends it; that command puts the
// earlier copy back or finishes the new one, and the copy updates again. Folders that earlier
// setups left half-done (many times over, or with the install marker itself set aside) update
// too, and what a killed setup left unpacked goes at the next run.
#include "app/install_markers.h"
#include "support/setup_packages.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace setup_packages;
using zorv::ui::MarkerCheck;

namespace {

const QString recordName = QStringLiteral("zorv-devozid.update-unfinished");

QStringList update(const QString& folder, const QString& package)
{
    return {u"--silent"_qs, u"--update"_qs, u"--dir"_qs, folder, u"--version"_qs, u"0.3.0"_qs, package};
}

QProcessEnvironment killedAt(int step)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ZORV_SETUP_KILL_AT"_qs, QString::number(step));
    return environment;
}

// The folder's files but for what the programs started from it wrote.
QMap<QString, QByteArray> copyIn(const QString& folder)
{
    QMap<QString, QByteArray> content = contentOf(folder);
    content.remove(u"started"_qs);
    return content;
}

} // namespace

class SetupInterruptedTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString older;
    QString newer;
    QMap<QString, QByteArray> olderFiles;
    QMap<QString, QByteArray> newerFiles;

    // Each copy carries the setup program as its own (a small stand-in that runs this build's).
    QMap<QString, QByteArray> withSetup(QMap<QString, QByteArray> content)
    {
        content.insert(u"zorv-setup"_qs, "#!/bin/sh\nexec '" + zorv::test::setupProgramPath().toUtf8() + "' \"$@\"\n");
        return content;
    }

    QString tarballOf(const QByteArray& version, const QMap<QString, QByteArray>& content)
    {
        const QString folder = work.filePath(u"content-"_qs + QString::fromLatin1(version));
        QDir(folder).removeRecursively();
        for (auto file = content.begin(); file != content.end(); ++file)
            write(folder + u'/' + file.key(), file.value(), file.key() == u"zorv" || file.key() == u"zorv-setup");
        const QString made = work.filePath(u"zorv-"_qs + QString::fromLatin1(version) + u"-setup.tar.gz"_qs);
        QProcess tar;
        tar.start(u"tar"_qs, {u"-czf"_qs, made, u"-C"_qs, folder, u"."_qs});
        return tar.waitForFinished(20000) && tar.exitCode() == 0 ? made : QString();
    }

    QString freshInstall(const QString& name)
    {
        const QString folder = work.filePath(name);
        QDir(folder).removeRecursively();
        const Run run = runSetup({u"--dir"_qs, folder, older});
        return run.code == 0 ? folder : QString();
    }

    // What the launcher in the user's programs folder starts prints its version.
    QByteArray launched()
    {
        QProcess launcher;
        launcher.start(QDir::homePath() + u"/.local/bin/zorv"_qs, QStringList{});
        if (!launcher.waitForFinished(10000) || launcher.exitStatus() != QProcess::NormalExit || launcher.exitCode() != 0)
            return "did not start: " + launcher.readAllStandardError();
        return launcher.readAllStandardOutput().trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        olderFiles = withSetup(files("0.2.0"));
        newerFiles = withSetup(files("0.3.0", {u"share/more"_qs}));
        older = tarballOf("0.2.0", olderFiles);
        newer = tarballOf("0.3.0", newerFiles);
        QVERIFY(!older.isEmpty() && !newer.isEmpty());
    }

    void aKillAtAnyStepLeavesACopyThatStarts()
    {
        int kills = 0;
        for (int step = 1; step < 100; ++step) {
            const QString folder = freshInstall(u"killed-"_qs + QString::number(step));
            QVERIFY(!folder.isEmpty());
            const Run run = runSetup(update(folder, newer), killedAt(step));
            if (!run.killed) {
                QCOMPARE(run.code, 0);
                QCOMPARE(copyIn(folder), newerFiles);
                break;
            }
            ++kills;
            // Whatever the step, the launcher starts a whole program, and each file is whole.
            const QByteArray version = launched();
            QVERIFY2(version == "0.2.0" || version == "0.3.0", qPrintable(u"step %1: %2"_qs.arg(step).arg(QString::fromUtf8(version))));
            const bool recorded = QFileInfo::exists(folder + u'/' + recordName);
            for (auto file = newerFiles.begin(); file != newerFiles.end(); ++file) {
                const QByteArray there = read(folder + u'/' + file.key());
                QVERIFY2(there == file.value() || there == olderFiles.value(file.key()),
                         qPrintable(u"step %1: %2 is not whole"_qs.arg(step).arg(file.key())));
            }
            // The program refuses to start on a half-done update, and names what ends it.
            const MarkerCheck check = zorv::ui::checkInstallMarkers(folder);
            QCOMPARE(check.state != MarkerCheck::none, recorded);
            QVERIFY(zorv::ui::unfinishedUpdateText(folder).endsWith(zorv::ui::unfinishedUpdateCommand(folder)));
            QProcess told;
            told.start(u"sh"_qs, {u"-c"_qs, zorv::ui::unfinishedUpdateCommand(folder)});
            QVERIFY(told.waitForFinished(30000));
            QVERIFY2(told.exitCode() == 0, told.readAllStandardError().constData());
            // It is the earlier copy or the new one, whole, with nothing of the update left.
            const auto after = copyIn(folder);
            QVERIFY2(after == olderFiles || after == newerFiles,
                     qPrintable(u"step %1: %2"_qs.arg(step).arg(QStringList(after.keys()).join(u", "))));
            QCOMPARE(zorv::ui::checkInstallMarkers(folder).state, MarkerCheck::none);
            QCOMPARE(launched(), after == olderFiles ? QByteArray("0.2.0") : QByteArray("0.3.0"));
            // And it updates again.
            QCOMPARE(runSetup(update(folder, newer)).code, 0);
            QCOMPARE(copyIn(folder), newerFiles);
        }
        // Every step of the update was tried: its record, each file kept, each one written and
        // renamed in, the kept ones let go.
        QVERIFY2(kills >= 20, qPrintable(QString::number(kills)));
    }

    void updatesKilledOneAfterAnotherEndInACopyThatUpdates()
    {
        const QString folder = freshInstall(u"again-and-again"_qs);
        QVERIFY(!folder.isEmpty());
        // Killed while it replaces files, ten times: each run first ends the one before.
        for (int round = 0; round < 10; ++round)
            QVERIFY(runSetup(update(folder, newer), killedAt(13 + round)).killed);
        const Run run = runSetup(update(folder, newer));
        QVERIFY2(run.code == 0, run.errors.constData());
        QCOMPARE(copyIn(folder), newerFiles);
    }

    // The folder as a setup of an earlier release left it.
    void leftHalfDoneByAnEarlierSetup_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("the marker itself set aside") << "marker aside";
        QTest::newRow("nine endings taken by files set aside") << "nine endings";
    }
    void leftHalfDoneByAnEarlierSetup()
    {
        QFETCH(QString, left);
        const QString folder = freshInstall(u"earlier-"_qs + left.left(4));
        QVERIFY(!folder.isEmpty());
        if (left == u"marker aside") {
            QVERIFY(QFile::rename(folder + u"/zorv-devozid.installed"_qs, folder + u"/zorv-devozid.installed.old-update"_qs));
            write(folder + u'/' + recordName, "Zorv Setup\nZorv Devozid set-aside record 1\nending .old-update\n"
                                              "aside zorv-devozid.installed\ncopy zorv-devozid.installed\n"
                                              "copy zorv\nend of the record\n");
            // No "portable" copy: the program says that the update did not finish.
            QCOMPARE(zorv::ui::checkInstallMarkers(folder).state, MarkerCheck::unfinished);
        } else {
            for (const char* ending : {".old-update", ".2.old-update", ".3.old-update", ".4.old-update", ".5.old-update",
                                       ".6.old-update", ".7.old-update", ".8.old-update", ".9.old-update"})
                write(folder + u"/zorv"_qs + QLatin1String(ending), "an earlier zorv");
        }
        const Run run = runSetup(update(folder, newer));
        QVERIFY2(run.code == 0, run.errors.constData());
        QCOMPARE(copyIn(folder), newerFiles);
        QCOMPARE(zorv::ui::checkInstallMarkers(folder).state, MarkerCheck::none);
    }

    void withNothingLeftUnfinishedARunWithoutAPackageChangesNothing()
    {
        const QString folder = freshInstall(u"nothing-left"_qs);
        QVERIFY(!folder.isEmpty());
        const Run run = runSetup({u"--dir"_qs, folder});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.errors.contains("Zorv-RESULT: 0 no update was left unfinished in"), run.errors.constData());
        QCOMPARE(copyIn(folder), olderFiles);
    }

    void whatAKilledSetupLeftUnpackedGoesAtTheNextRun()
    {
        const QString folder = freshInstall(u"unpacked"_qs);
        QVERIFY(!folder.isEmpty());
        const QDir temporary(qEnvironmentVariable("TMPDIR"));
        const QStringList pattern{u"zorv-setup-unpack-*"_qs};
        QVERIFY(temporary.entryList(pattern, QDir::Dirs | QDir::Hidden).isEmpty());
        // Killed right after it unpacked.
        QVERIFY(runSetup(update(folder, newer), killedAt(2)).killed);
        QCOMPARE(temporary.entryList(pattern, QDir::Dirs | QDir::Hidden).size(), 1);
        const Run run = runSetup(update(folder, newer));
        QVERIFY2(run.errors.contains("removed 1 unpacked folders of earlier setups"), run.errors.constData());
        QCOMPARE(run.code, 0);
        QVERIFY(temporary.entryList(pattern, QDir::Dirs | QDir::Hidden).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SetupInterruptedTest)
#include "tst_setup_interrupted.moc"
