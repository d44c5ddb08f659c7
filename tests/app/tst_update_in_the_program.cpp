// test-needs: keyring display
// An update in the running program: release 0.2.0, installed by zorv-setup into a throwaway
// home, finds release 0.2.1 in its signed feed (a fake update host on loopback whose certificate
// the authority these releases trust signs), tells it in its window, downloads and verifies it from the settings'
// Updates section, and on Install and restart hands it to its setup program: the old copy is
// asked to close and ends, the new one starts by way of "--after-update", and its first window
// says that the update went well. An update the setup program refuses before it asks the running
// copy to close (an install folder others may write to, another Zorv Setup at work) brings the
// copy that closed back with the reason alone, and it updates again from its window, which goes in
// with ~/.local/share and the folder open to the user's own group, as under umask 002.
#include "core/support/update_fake.h"
#include "core/updates/folder_writers.h"
#include "core/updates/setup_marks.h"
#include "platform/file_lock.h"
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

#include <optional>

#include <unistd.h>


using namespace person;
using setup_packages::read;

class UpdateInTheProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;

    QString installed;

    // The fake update host offering release 0.2.1, and release 0.2.0 installed by its setup
    // program into the rig's home, the rig made to start it and tell a screen reader: the
    // install folder, or empty.
    QString installOlder(zorv::test::UpdateFake& fake, ProgramRig& rig)
    {
        if (!fake.start(ZORV_UPDATE_TEST_PORT, QStringLiteral(ZORV_UPDATE_TEST "/host.pem"),
                        QStringLiteral(ZORV_UPDATE_TEST "/host.key")))
            return {};
        const QString older = update_releases::tarball(work.path(), QStringLiteral(ZORV_UPDATE_TEST), u"0.2.0"_qs);
        const QString newer = update_releases::tarball(work.path(), QStringLiteral(ZORV_UPDATE_TEST), u"0.2.1"_qs);
        if (older.isEmpty() || newer.isEmpty() || !fake.serve(update_releases::servedPath(newer), read(newer)))
            return {};
        const QByteArray document = update_releases::feed(ZORV_UPDATE_TEST_PORT, QStringLiteral(ZORV_UPDATE_TEST), u"0.2.1"_qs, newer);
        if (document.isEmpty() || !fake.publish(u"stable-linux-x64-setup.json"_qs, document)
            || !rig.setAppPassword(u"a long app password"_qs))
            return {};
        const QString folder = rig.home() + u"/.local/share/zorv"_qs;
        if (setup_packages::runSetup({u"--dir"_qs, folder, older}).code != 0)
            return {};
        installed = QFileInfo(folder + u"/zorv"_qs).canonicalFilePath();
        rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        rig.program = folder + u"/zorv"_qs;
        return folder;
    }

    // The copy of the installed program that came up after the one given ended, with its window.
    qint64 cameBack(qint64 ended)
    {
        qint64 again = 0;
        waitUntil([&] {
            for (const qint64 one : ProgramRig::runningFile(installed))
                if (one != ended && ProgramRig::waitForWindow(one, 200)) {
                    again = one;
                    return true;
                }
            return false;
        });
        return again;
    }

    // Downloads the offered release and installs it from the Updates section, as a user does:
    // the copy that came back once the one given closed, or 0.
    qint64 installAndComeBack(ScreenReader& reader, qint64 pid, const QString& window)
    {
        ProgramRig::type(window, u"ctrl+comma"_qs);
        if (!pressOn(reader, pid, exactly(u"Updates"_qs)) || !pressOn(reader, pid, exactly(u"Download update"_qs))
            || !pressOn(reader, pid, exactly(u"Install and restart"_qs))
            || !waitUntil([&] { return !ProgramRig::runningFile(installed).contains(pid); }))
            return 0;
        return cameBack(pid);
    }

private Q_SLOTS:
    // A copy the setup program started is no child of the test: it is ended here when a step failed.
    void cleanup() { ProgramRig::killRunningFile(installed); }

    void anOfferedReleaseIsInstalledFromTheWindow()
    {
        zorv::test::UpdateFake fake;
        ProgramRig rig;
        const QString folder = installOlder(fake, rig);
        QVERIFY2(!folder.isEmpty(), qPrintable(fake.trouble()));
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
        // It says it quit for the install, and ended whole.
        const QString said = QString::fromUtf8(first->readAllStandardError());
        QVERIFY2(said.contains(u"Zorv: quits, so that the setup program installs the update chosen in the window.\n"_qs),
                 qUtf8Printable(said));
        QVERIFY2(said.contains(u"Zorv: ended whole, with exit code 0.\n"_qs), qUtf8Printable(said));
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

    // Refused before the running copy is asked to close: the copy closed as the setup started,
    // and comes back, whatever the refusal, with the reason alone (not beside it that the setup
    // is still at work); it looks for the release again at once.
    void aRefusedUpdateBringsTheCopyBackWithTheReason()
    {
        zorv::test::UpdateFake fake;
        ProgramRig rig;
        const QString folder = installOlder(fake, rig);
        QVERIFY2(!folder.isEmpty(), qPrintable(fake.trouble()));
        const auto first = rig.start();
        qint64 pid = first->processId();
        auto window = ProgramRig::waitForWindow(pid);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(u"Zorv 0.2.1 is available. Open Settings > Updates to review it."_qs), 40000),
                 qPrintable(reader.trouble()));

        struct Refusal {
            QString name;
            QString reason;
        };
        // An install folder others may write to is refused at the press already, before anything
        // runs (tst_update_hand_over_in_the_program).
        const QList<Refusal> refusals{
            {u"another Zorv Setup at work"_qs, u"another Zorv Setup is at work"_qs},
        };
        for (const Refusal& refusal : refusals) {
            std::optional<zorv::platform::FileLock> otherSetup;
            if (refusal.name == u"an install folder others may write to")
                QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
            else
                otherSetup.emplace(zorv::core::setupLockPath(rig.runtime()));
            // The copy closes as the setup starts, and comes back, still the earlier release, with
            // the reason alone.
            const qint64 again = installAndComeBack(reader, pid, *window);
            QVERIFY2(again > 0, qPrintable(refusal.name + u": "_qs + reader.trouble()));
            // The setup's result is read to its first 200 characters: a long reason comes cut.
            static const QRegularExpression said(u"\\AThe update to Zorv 0\\.2\\.1 was not installed, and nothing was "
                                                 "changed: (.+)\\. Setup's log: .*/updates/setup-0\\.2\\.1\\.log\\z"_qs);
            const auto told = reader.waitFor(again, said);
            QVERIFY2(told, qPrintable(refusal.name + u": "_qs + reader.trouble()));
            const QString reason = said.match(told->name).captured(1);
            QVERIFY2(reason == refusal.reason || (reason.size() >= 40 && refusal.reason.startsWith(reason)),
                     qPrintable(refusal.name + u": "_qs + told->name));
            QVERIFY2(reader.waitForNone(again, QRegularExpression(u"\\AZorv Setup is still at work"_qs), 1000),
                     qPrintable(refusal.name + u": "_qs + reader.trouble()));
            QVERIFY(read(folder + u"/zorv"_qs) == read(work.filePath(u"files-0.2.0/zorv"_qs)));
            QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7755)));
            pid = again;
            window = ProgramRig::waitForWindow(pid);
            QVERIFY(window);
            // The copy that came back looks for the release again at once.
            QVERIFY2(reader.waitFor(pid, exactly(u"Zorv 0.2.1 is available. Open Settings > Updates to review it."_qs), 40000),
                     qPrintable(refusal.name + u": "_qs + reader.trouble()));
        }
        // Under umask 002 ~/.local/share and the folder are open to the user's own group: no
        // refusal, the update goes in.
        if (zorv::core::isPrivateGroup(::getegid(), ::geteuid())) {
            for (const QString& open : {QFileInfo(folder).absolutePath(), folder})
                QVERIFY(QFile::setPermissions(open, QFile::Permissions(0x7775)));
            pid = installAndComeBack(reader, pid, *window);
            QVERIFY2(pid > 0, qPrintable(reader.trouble()));
            QVERIFY2(reader.waitFor(pid, exactly(u"Updated to Zorv 0.2.1."_qs)), qPrintable(reader.trouble()));
            QVERIFY(read(folder + u"/zorv"_qs) == read(work.filePath(u"files-0.2.1/zorv"_qs)));
            window = ProgramRig::waitForWindow(pid);
            QVERIFY(window);
        }
        QVERIFY(waitUntil([&] {
            ProgramRig::close(*window);
            return waitUntil([&] { return ProgramRig::runningFile(installed).isEmpty(); }, 500);
        }, 20000));
    }
};

QTEST_MAIN(UpdateInTheProgramTest)
#include "tst_update_in_the_program.moc"
