// test-needs: keyring display
// An update from the running program whose setup program is killed half-way (its own test hook
// ends it with SIGKILL once the new program is renamed into the folder and the rest is not):
// the launcher still starts a whole program, which says that the update did not finish and
// offers to end it; its setup program puts release 0.2.0 back whole, which starts in its place,
// tells that the update to 0.2.1 was not installed, and is then updated from its window as
// usual, coming up again as 0.2.1. A program killed while it downloads leaves its partial
// download, which the next start removes.
#include "app/unfinished_update.h"
#include "core/support/update_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"
#include "support/update_releases.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>

#include <sys/stat.h>

using namespace person;
using setup_packages::read;

namespace {

// The step of the setup program's work after which it is killed: the package unpacked, the
// record written, the four files kept aside, and the program, the first of them by name,
// written beside and renamed in.
constexpr int killedAfterTheProgramIsIn = 10;

bool ended(qint64 pid) { return !QFileInfo::exists(u"/proc/%1"_qs.arg(pid)); }

// The file the process runs (its device and inode); none once it has ended.
std::optional<std::pair<dev_t, ino_t>> runningFileOf(qint64 pid)
{
    struct stat status {};
    if (::stat(QFile::encodeName(u"/proc/%1/exe"_qs.arg(pid)).constData(), &status) != 0)
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

} // namespace

class UpdateInterruptedInTheProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString installed;

    // From the window's Updates section: download the offered release.
    static bool download(ScreenReader& reader, qint64 pid, const QString& window)
    {
        if (!reader.waitFor(pid, exactly(u"Zorv 0.2.1 is available. Open Settings > Updates to review it."_qs), 40000))
            return false;
        ProgramRig::type(window, u"ctrl+comma"_qs);
        return pressOn(reader, pid, exactly(u"Updates"_qs)) && pressOn(reader, pid, exactly(u"Download update"_qs));
    }
    // The same, then install it.
    static bool install(ScreenReader& reader, qint64 pid, const QString& window)
    {
        return download(reader, pid, window) && pressOn(reader, pid, exactly(u"Install and restart"_qs));
    }

    // The fake update host offering release 0.2.1, served as told; the releases' tarballs.
    struct Offer {
        zorv::test::UpdateFake fake;
        QString older;
        QString newer;
    };
    bool offer(Offer& made, const QString& how)
    {
        const QString releases = QStringLiteral(ZORV_UPDATE_TEST);
        if (!made.fake.start(ZORV_UPDATE_TEST_PORT, releases + u"/host.pem"_qs, releases + u"/host.key"_qs))
            return false;
        made.older = update_releases::tarball(work.path(), releases, u"0.2.0"_qs);
        made.newer = update_releases::tarball(work.path(), releases, u"0.2.1"_qs);
        const QByteArray document = update_releases::feed(ZORV_UPDATE_TEST_PORT, releases, u"0.2.1"_qs, made.newer);
        return !made.older.isEmpty() && !made.newer.isEmpty()
            && made.fake.serve(update_releases::servedPath(made.newer), read(made.newer), how) && !document.isEmpty()
            && made.fake.publish(u"stable-linux-x64-setup.json"_qs, document);
    }
    // The offer made, release 0.2.0 installed by its setup program, and the rig made to start
    // it through the launcher the install made, told to a screen reader: the install folder.
    QString installOlder(Offer& made, ProgramRig& rig, const QString& how)
    {
        if (!offer(made, how) || !rig.setAppPassword(u"a long app password"_qs))
            return {};
        const QString folder = rig.home() + u"/.local/share/zorv"_qs;
        if (setup_packages::runSetup({u"--dir"_qs, folder, made.older}).code != 0)
            return {};
        installed = QFileInfo(folder + u"/zorv"_qs).canonicalFilePath();
        rig.program = QDir::homePath() + u"/.local/bin/zorv"_qs;
        rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        return folder;
    }

private Q_SLOTS:
    void cleanup() { ProgramRig::killRunningFile(installed); }

    void aSetupKilledHalfWayIsEndedAndTheCopyUpdatesAgain()
    {
        Offer offered;
        ProgramRig rig;
        const QString folder = installOlder(offered, rig, u"plain"_qs);
        QVERIFY2(!folder.isEmpty(), qPrintable(offered.fake.trouble()));
        const QMap<QString, QByteArray> olderCopy = setup_packages::contentOf(work.filePath(u"files-0.2.0"_qs));
        rig.environment.insert(u"ZORV_SETUP_KILL_AT"_qs, QString::number(killedAfterTheProgramIsIn));
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));

        // The update is handed over as usual; the setup program it starts is killed half-way.
        auto first = rig.start();
        auto window = ProgramRig::waitForWindow(first->processId());
        QVERIFY(window);
        QVERIFY2(install(reader, first->processId(), *window), qPrintable(reader.trouble()));
        const auto quit = ProgramRig::waitForEnd(*first, 30000);
        QVERIFY(quit && *quit == 0);
        const QString updates = QFileInfo(rig.settingsPath()).absolutePath() + u"/updates"_qs;
        const qint64 setup = qint64(
            QJsonDocument::fromJson(read(updates + u"/setup-handover.json"_qs)).object().value(u"process").toDouble());
        QVERIFY(setup > 0);
        QVERIFY(waitUntil([setup] { return ended(setup); }));
        QVERIFY(!read(updates + u"/setup-0.2.1.log"_qs).contains("Zorv-RESULT"));
        rig.environment.remove(u"ZORV_SETUP_KILL_AT"_qs);

        // The launcher starts a whole program: the new one, in a folder whose update is half-done.
        // Its box offers to end the update with the setup program beside it.
        QCOMPARE(read(folder + u"/zorv"_qs), read(work.filePath(u"files-0.2.1/zorv"_qs)));
        auto refused = rig.start();
        QVERIFY2(reader.waitFor(refused->processId(), exactly(zorv::ui::endUpdateOffer())), qPrintable(reader.trouble()));
        // The box is a window of the same process, and so is the one that says the setup works,
        // which a busy machine may show for a while: what proves the setup ended is the process
        // running another program file, the one the setup put back, which it runs only once the
        // setup ended the update.
        const QStringList box = ProgramRig::waitForWindows(refused->processId(), 1, 5000);
        const auto before = runningFileOf(refused->processId());
        QVERIFY(before);
        QVERIFY2(pressOn(reader, refused->processId(), exactly(zorv::ui::endUpdateButton())), qPrintable(reader.trouble()));
        QVERIFY(waitUntil([&] {
            const auto now = runningFileOf(refused->processId());
            return now && *now != *before;
        }, 40000));
        // The setup put the earlier release back, whole, and it starts again in the process's
        // place, tells what came of the update in its window (the earlier program's boxes are gone
        // by then), and updates again from that window.
        QCOMPARE(setup_packages::contentOf(folder), olderCopy);
        QVERIFY2(reader.waitFor(refused->processId(),
                                QRegularExpression(u"\\AThe update to Zorv 0\\.2\\.1 was not installed\\. Setup's log: "_qs)),
                 qPrintable(reader.trouble()));
        std::optional<QString> backWindow;
        QVERIFY(waitUntil([&] {
            for (const QString& window : ProgramRig::waitForWindows(refused->processId(), 1, 200))
                if (!box.contains(window))
                    backWindow = window;
            return backWindow.has_value();
        }, 40000));
        QVERIFY2(install(reader, refused->processId(), *backWindow), qPrintable(reader.trouble()));
        const auto closed = ProgramRig::waitForEnd(*refused, 30000);
        QVERIFY(closed && *closed == 0);
        std::optional<QString> updated;
        qint64 last = 0;
        QVERIFY(waitUntil([&] {
            for (const qint64 one : ProgramRig::runningFile(installed))
                if ((updated = ProgramRig::waitForWindow(one, 200))) {
                    last = one;
                    return true;
                }
            return false;
        }));
        QVERIFY2(reader.waitFor(last, exactly(u"Updated to Zorv 0.2.1."_qs)), qPrintable(reader.trouble()));
        QCOMPARE(read(folder + u"/zorv"_qs), read(work.filePath(u"files-0.2.1/zorv"_qs)));
        QVERIFY(waitUntil([&] {
            ProgramRig::close(*updated);
            return waitUntil([&] { return ProgramRig::runningFile(installed).isEmpty(); }, 500);
        }, 20000));
    }

    void aDownloadCutByAKillIsGoneAtTheNextStart()
    {
        // Served slowly enough to be under way for a minute.
        Offer offered;
        ProgramRig rig;
        QVERIFY2(!installOlder(offered, rig, u"trickle"_qs).isEmpty(), qPrintable(offered.fake.trouble()));
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));

        auto first = rig.start();
        const auto window = ProgramRig::waitForWindow(first->processId());
        QVERIFY(window);
        QVERIFY2(download(reader, first->processId(), *window), qPrintable(reader.trouble()));
        const QDir downloads(rig.cacheHome() + u"/zorv/Downloads"_qs);
        const auto partial = [&downloads] {
            const QStringList folders = downloads.entryList({u"update-*"_qs}, QDir::Dirs);
            return folders.size() == 1 && QFileInfo(downloads.filePath(folders.first() + u"/zorv-setup.tar.gz"_qs)).size() > 0;
        };
        QVERIFY(waitUntil(partial));
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QVERIFY(partial());

        auto second = rig.start();
        QVERIFY(ProgramRig::waitForWindow(second->processId()));
        QVERIFY(downloads.entryList({u"update-*"_qs}, QDir::Dirs).isEmpty());
        const auto ended = ProgramRig::quit(*second, *ProgramRig::waitForWindow(second->processId()));
        QVERIFY(ended);
    }
};

QTEST_MAIN(UpdateInterruptedInTheProgramTest)
#include "tst_update_interrupted_in_the_program.moc"
