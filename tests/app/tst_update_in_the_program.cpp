// test-needs: keyring display
// An update in the running program: release 0.2.0, installed by zorv-setup into a throwaway
// home, finds release 0.2.1 in its signed feed (a fake update host on loopback whose certificate
// the authority these releases trust signs), tells it in its window, downloads and verifies it from the settings'
// Updates section, and on Install and restart hands it to its setup program: the old copy is
// asked to close and ends, the new one starts by way of "--after-update", and its first window
// says that the update went well.
#include "core/support/update_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"
#include "support/update_releases.h"
#include "tests/build_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>


using namespace person;
using setup_packages::read;

class UpdateInTheProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;

    QString installed;

private Q_SLOTS:
    // A copy the setup program started is no child of the test: it is ended here when a step failed.
    void cleanup() { ProgramRig::killRunningFile(installed); }

    void anOfferedReleaseIsInstalledFromTheWindow()
    {
        zorv::test::UpdateFake fake;
        QVERIFY2(fake.start(ZORV_UPDATE_TEST_PORT, QStringLiteral(ZORV_UPDATE_TEST "/host.pem"),
                            QStringLiteral(ZORV_UPDATE_TEST "/host.key")),
                 qPrintable(fake.trouble()));
        const QString older = update_releases::tarball(work.path(), QStringLiteral(ZORV_UPDATE_TEST), u"0.2.0"_qs);
        const QString newer = update_releases::tarball(work.path(), QStringLiteral(ZORV_UPDATE_TEST), u"0.2.1"_qs);
        QVERIFY(!older.isEmpty() && !newer.isEmpty());
        QVERIFY(fake.serve(update_releases::servedPath(newer), read(newer)));
        const QByteArray document = update_releases::feed(ZORV_UPDATE_TEST_PORT, QStringLiteral(ZORV_UPDATE_TEST), u"0.2.1"_qs, newer);
        QVERIFY(!document.isEmpty());
        QVERIFY(fake.publish(u"stable-linux-x64-setup.json"_qs, document));

        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        const QString folder = rig.home() + u"/.local/share/zorv"_qs;
        QCOMPARE(setup_packages::runSetup({u"--dir"_qs, folder, older}).code, 0);
        rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        rig.program = folder + u"/zorv"_qs;
        const auto first = rig.start();
        const qint64 pid = first->processId();
        const auto window = ProgramRig::waitForWindow(pid);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));

        // The check soon after the start finds the release and the window tells it.
        QVERIFY2(reader.waitFor(pid, exactly(u"Zorv 0.2.1 is available. Open Settings > Updates to review it."_qs), 40000),
                 qPrintable(reader.trouble()));
        ProgramRig::type(*window, u"ctrl+comma"_qs);
        QVERIFY2(pressOn(reader, pid, exactly(u"Updates"_qs)), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(u"Download update"_qs)), qPrintable(reader.trouble()));
        // Once verified, it may be installed.
        QVERIFY2(pressOn(reader, pid, exactly(u"Install and restart"_qs)), qPrintable(reader.trouble()));

        // The old copy agrees to close and ends; the new one comes up and says how it went.
        const auto ended = ProgramRig::waitForEnd(*first, 30000);
        QVERIFY(ended);
        QCOMPARE(*ended, 0);
        installed = QFileInfo(folder + u"/zorv"_qs).canonicalFilePath();
        std::optional<QString> second;
        qint64 again = 0;
        QVERIFY(waitUntil([&] {
            for (const qint64 one : ProgramRig::runningFile(installed))
                if ((second = ProgramRig::waitForWindow(one, 200))) {
                    again = one;
                    return true;
                }
            return false;
        }));
        QVERIFY2(reader.waitFor(again, exactly(u"Updated to Zorv 0.2.1."_qs)), qPrintable(reader.trouble()));
        QVERIFY(read(folder + u"/zorv"_qs) == read(work.filePath(u"files-0.2.1/zorv"_qs)));
        // Closed as a user closes it, again each half second until it is gone (a close that comes
        // before the program looks at its window's events is lost).
        QVERIFY(waitUntil([&] {
            ProgramRig::close(*second);
            return waitUntil([&] { return ProgramRig::runningFile(installed).isEmpty(); }, 500);
        }, 20000));
        // The hand-over note was read and is gone; the setup program's log says it installed.
        const QString updates = QFileInfo(rig.settingsPath()).absolutePath() + u"/updates"_qs;
        QVERIFY(!QFileInfo::exists(updates + u"/setup-handover.json"_qs));
        QVERIFY(read(updates + u"/setup-0.2.1.log"_qs).contains("Zorv-RESULT: 0 installed"));
    }
};

QTEST_MAIN(UpdateInTheProgramTest)
#include "tst_update_in_the_program.moc"
