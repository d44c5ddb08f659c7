#include "platform/detached_process.h"

#include "support/feed_signer.h"
#include "support/folder_acl.h"
#include "support/homes_folder.h"
#include "support/update_rig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zorv::core;
using zorv::test::FeedSigner;
using zorv::test::HomesFolder;
using zorv::test::UpdateFake;
using zorv::test::waitFor;
using Rig = zorv::test::UpdateRig;
using State = Updates::State;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray record(const QString& to, qint64 pid, const QString& created, const QString& machine = u"x64"_qs)
{
    QJsonObject members{{"schema", 1}, {"from", "0.2.0"}, {"to", to}, {"process", double(pid)},
                        {"created", created}, {"temp", "setup-temp-Ab3xY9"}, {"at", "2026-06-01T10:00:00Z"}};
    if (!machine.isEmpty())
        members.insert(u"machine"_qs, machine);
    return QJsonDocument(members).toJson(QJsonDocument::Compact);
}

// The setup program's stand-in beside the program: it writes down its arguments and its
// temporary folder, waits a moment as a real one does while it waits for the program, then
// writes down the digest of what it reads of the package (its last argument), and stays a
// moment more.
const QByteArray setupScript = "#!/bin/sh\n"
                               "printf '%s\\n' \"$@\" > \"$ZORV_SETUP_SEEN\"\n"
                               "printf 'TMPDIR=%s\\n' \"$TMPDIR\" >> \"$ZORV_SETUP_SEEN\"\n"
                               "for package; do :; done\n"
                               "sleep 1\n"
                               "sha256sum < \"$package\" | cut -c1-64 > \"$ZORV_SETUP_SEEN.read\"\n"
                               "sleep 1\n";

} // namespace

class UpdateHandOverTest : public QObject {
    Q_OBJECT

    FeedSigner signer;
    UpdateFake fake;
    QByteArray package = zorv::test::packageBytes();

    // A rig whose setup copy lives in its "app" folder with its marker and setup program,
    // holding a verified download of 0.3.0.
    void readyToInstall(Rig& rig)
    {
        const QString app = rig.home.filePath(u"app"_qs);
        write(app + u"/zorv-devozid.installed"_qs, "setup\n");
        write(app + u"/zorv-setup"_qs, setupScript);
        QFile::setPermissions(app + u"/zorv-setup"_qs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(fake.serve(u"/files/zorv-0.3.0-linux-x64-setup.tar.gz"_qs, package));
        QVERIFY(fake.publish(zorv::test::setupFeedName,
                             signer.document(zorv::test::releasePayload(
                                 u"0.3.0"_qs, fake.url(u"/files/zorv-0.3.0-linux-x64-setup.tar.gz"_qs).toString(), package))));
        rig.make(fake, rig.source(fake, u"0.2.0"_qs, signer.publicKey(), app));
        rig.updates->check();
        waitFor(*rig.updates, State::offered);
        rig.updates->download();
        waitFor(*rig.updates, State::ready);
    }

private Q_SLOTS:
    void initTestCase()
    {
        zorv::test::trustTestRoot();
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
    }

    void theRecordOfAnEarlierInstallTellsWhatCameOfIt_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("wrong");

        const QString plain = QStringLiteral("The update to Zorv 0.3.0 was not installed. Setup's log: %log");
        QTest::newRow("process 0") << record("0.3.0", 0, "1") << QByteArray() << "" << false;
        QTest::newRow("process 4294967296") << record("0.3.0", 4294967296LL, "1") << QByteArray() << "" << false;
        QTest::newRow("a machine of neither word") << record("0.3.0", 7, "1", "sparc") << QByteArray() << "" << false;
        QTest::newRow("a start time that is no number") << record("0.3.0", 7, "soon") << QByteArray() << "" << false;
        QTest::newRow("not a record") << QByteArray("[1, 2]") << QByteArray() << "" << false;
        QTest::newRow("the running version") << record("0.3.0", 7, "1") << QByteArray() << "Updated to Zorv 0.3.0." << false;
        QTest::newRow("the running version with no machine") << record("0.3.0", 7, "1", "") << QByteArray()
                                                             << "Updated to Zorv 0.3.0." << false;
        QTest::newRow("the running version for the other processor") << record("0.3.0", 7, "1", "arm64")
                                                                      << QByteArray() << plain << true;
        QTest::newRow("an older version") << record("0.2.9", 7, "1") << QByteArray() << "" << false;
        QTest::newRow("a newer version and no log") << record("0.4.0", 7, "1") << QByteArray()
                                                    << "The update to Zorv 0.4.0 was not installed. Setup's log: %log" << true;
        const QByteArray newer = record("0.4.0", 7, "1");
        QTest::newRow("still running")
            << newer << QByteArray("start\nZorv-RESULT: 105\n")
            << "The update to Zorv 0.4.0 was not installed: Zorv was still running when Setup needed it closed, so "
               "Setup changed nothing. Choose Install and restart again."
            << true;
        QTest::newRow("a result of 1050") << newer << QByteArray("Zorv-RESULT: 1050\n")
                                          << "The update to Zorv 0.4.0 was not installed. Setup's log: %log" << true;
        QTest::newRow("nothing changed, disk full")
            << newer << QByteArray("Zorv-RESULT: 7 nothing was changed: disk full\n")
            << "The update to Zorv 0.4.0 was not installed, and nothing was changed: disk full. Setup's log: %log" << true;
        QTest::newRow("nothing changed and no detail")
            << newer << QByteArray("Zorv-RESULT: 7\n")
            << "The update to Zorv 0.4.0 was not installed, and nothing was changed. Setup's log: %log" << true;
        QTest::newRow("a reason of its own")
            << newer << QByteArray("Zorv-RESULT: 7 the package is damaged\r\n")
            << "The update to Zorv 0.4.0 was not installed: the package is damaged. Setup's log: %log" << true;
        QTest::newRow("the last result line counts")
            << newer << QByteArray("Zorv-RESULT: 105\nmore\nZorv-RESULT: 7\nend\n")
            << "The update to Zorv 0.4.0 was not installed, and nothing was changed. Setup's log: %log" << true;
        // The tail read begins inside the line: its start is lost, its marker is not.
        QTest::newRow("a long log's tail") << newer << QByteArray(70000, 'x') + "Zorv-RESULT: 105 " + QByteArray(65000, 'y')
                                           << "The update to Zorv 0.4.0 was not installed: Zorv was still running when "
                                              "Setup needed it closed, so Setup changed nothing. Choose Install and "
                                              "restart again."
                                           << true;
        QTest::newRow("the recorded process with another start")
            << record("0.4.0", QCoreApplication::applicationPid(), "1") << QByteArray("Zorv-RESULT: 105\n")
            << "The update to Zorv 0.4.0 was not installed: Zorv was still running when Setup needed it closed, so "
               "Setup changed nothing. Choose Install and restart again."
            << true;
    }
    void theRecordOfAnEarlierInstallTellsWhatCameOfIt()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, log);
        QFETCH(QString, told);
        QFETCH(bool, wrong);
        Rig rig;
        const QString recordPath = Updates::handOverPath(rig.settingsFolder());
        write(recordPath, record);
        const QString version = QJsonDocument::fromJson(record).object().value(u"to").toString();
        const QString logPath = Updates::setupLogPath(rig.settingsFolder(), version);
        if (!log.isNull())
            write(logPath, log);
        QDir(rig.downloads()).mkpath(u"setup-temp-Ab3xY9"_qs);

        rig.make(fake, u"0.3.0"_qs, QByteArray());
        QCOMPARE(rig.updates->afterSetup(), QString(told).replace(u"%log"_qs, logPath));
        QCOMPARE(rig.updates->afterSetupWentWrong(), wrong);
        QVERIFY(!QFileInfo::exists(recordPath));
        // No setup program is at work: its temporary folder is a leftover and goes.
        QVERIFY(!QFileInfo::exists(rig.downloads() + u"/setup-temp-Ab3xY9"_qs));
    }

    // A setup program still there is awaited; one that has logged its result is only ending (the
    // copy it started again after a refusal may come up first), and is not said to be at work.
    void aSetupStillAtWorkIsAwaited_data()
    {
        QTest::addColumn<bool>("logged");
        QTest::newRow("at work") << false;
        QTest::newRow("its result logged, ending") << true;
    }
    void aSetupStillAtWorkIsAwaited()
    {
        QFETCH(bool, logged);
        QProcess setup;
        setup.start(u"sleep"_qs, {u"30"_qs});
        QVERIFY(setup.waitForStarted());
        const auto started = zorv::platform::processStartTime(setup.processId());
        QVERIFY(started);
        Rig rig;
        write(Updates::handOverPath(rig.settingsFolder()), record("0.4.0", setup.processId(), QString::number(*started)));
        // The download it installs from and its own folder, with what it unpacked.
        write(rig.downloads() + u"/update-Ab3xY9/zorv-setup.tar.gz"_qs, "the package");
        write(rig.downloads() + u"/setup-temp-Ab3xY9/zorv-setup-unpack-AAAAAA/zorv"_qs, "unpacked");
        const QString log = Updates::setupLogPath(rig.settingsFolder(), u"0.4.0"_qs);
        const QByteArray result = "Zorv-RESULT: 7 nothing was changed: disk full\n";
        if (logged)
            write(log, result);
        rig.make(fake, u"0.3.0"_qs, QByteArray());
        QCOMPARE(rig.downloadFolders().size(), 1);
        QVERIFY(QFileInfo::exists(rig.downloads() + u"/setup-temp-Ab3xY9/zorv-setup-unpack-AAAAAA/zorv"_qs));
        QCOMPARE(rig.updates->afterSetup(), logged ? QString()
                                                   : u"Zorv Setup is still at work on the update to Zorv 0.4.0. What "
                                                     "came of it is said here once it has ended."_qs);
        QVERIFY(!rig.updates->afterSetupWentWrong());
        QVERIFY(QFileInfo::exists(Updates::handOverPath(rig.settingsFolder())));

        QSignalSpy told(rig.updates.get(), &Updates::afterSetupTold);
        if (!logged)
            write(log, result);
        setup.kill();
        QVERIFY(told.wait(10000));
        QCOMPARE(told.size(), 1);
        QVERIFY(rig.updates->afterSetup().startsWith(u"The update to Zorv 0.4.0 was not installed, and nothing was "
                                                     "changed: disk full."_qs));
        QVERIFY(rig.updates->afterSetupWentWrong());
        QVERIFY(!QFileInfo::exists(Updates::handOverPath(rig.settingsFolder())));
        // Once it has ended, what it used goes.
        QVERIFY(rig.downloadFolders().isEmpty());
        QVERIFY(!QFileInfo::exists(rig.downloads() + u"/setup-temp-Ab3xY9"_qs));
    }

    // A download cut short by the program's own end (a kill, a crash) or handed on to a setup
    // program that has ended leaves its folder behind: it goes at the next start, young or old.
    void whatEarlierDownloadsLeftGoesAtTheNextStart()
    {
        Rig rig;
        write(rig.downloads() + u"/update-Ab3xY9/zorv-setup.tar.gz"_qs, "the first half of a package");
        write(rig.downloads() + u"/update-Cd4zW0/zorv-setup.tar.gz"_qs, "a package handed on");
        write(rig.downloads() + u"/setup-temp-Ab3xY9/zorv-setup"_qs, "a setup program killed at work");
        write(rig.downloads() + u"/update-Ef5aV1/zorv-setup.tar.gz"_qs, "with something else");
        write(rig.downloads() + u"/update-Ef5aV1/other"_qs, "not a download's");
        rig.make(fake, u"0.3.0"_qs, QByteArray());
        QCOMPARE(rig.downloadFolders(), QStringList{u"update-Ef5aV1"_qs});
        QVERIFY(!QFileInfo::exists(rig.downloads() + u"/setup-temp-Ab3xY9"_qs));
    }

    void installStartsTheSetupProgramAfterNotingIt()
    {
        Rig rig;
        readyToInstall(rig);
        const QString seen = rig.home.filePath(u"seen"_qs);
        qputenv("ZORV_SETUP_SEEN", QFile::encodeName(seen));
        const QString file = rig.updates->packagePath();
        QVERIFY(rig.updates->install());
        QCOMPARE(rig.updates->state(), State::ready);
        QCOMPARE(rig.updates->problem(), QString());

        const QJsonObject noted = [&] {
            QFile record(Updates::handOverPath(rig.settingsFolder()));
            return record.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(record.readAll()).object() : QJsonObject();
        }();
        QCOMPARE(noted.value(u"to").toString(), u"0.3.0"_qs);
        QCOMPARE(noted.value(u"from").toString(), u"0.2.0"_qs);
        QCOMPARE(noted.value(u"machine").toString(), u"x64"_qs);
        const qint64 pid = qint64(noted.value(u"process").toDouble());
        QCOMPARE(noted.value(u"created").toString(), QString::number(*zorv::platform::processStartTime(pid)));
        const QString temporary = rig.downloads() + u'/' + noted.value(u"temp").toString();
        QVERIFY(noted.value(u"temp").toString().contains(QRegularExpression(u"\\Asetup-temp-[A-Za-z0-9]{6}\\z"_qs)));

        const auto said = [&seen] {
            QFile file(seen);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(said().contains("TMPDIR="), 10000);
        // Another hand lays other bytes where the package was: the setup reads what was verified,
        // which it holds by descriptor.
        const QString folder = QFileInfo(file).absolutePath();
        QVERIFY(QDir().rename(folder, folder + u"-aside"_qs));
        write(file, QByteArray(package.size(), 'x'));
        const QString app = QFileInfo(rig.home.filePath(u"app"_qs)).canonicalFilePath();
        const QString log = QFileInfo(Updates::setupLogPath(rig.settingsFolder(), u"0.3.0"_qs)).absoluteFilePath();
        const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
        QCOMPARE(QString::fromUtf8(said()).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{u"--silent"_qs, u"--update"_qs, u"--dir"_qs, app, u"--log"_qs,
                              QFileInfo(QFileInfo(log).absolutePath()).canonicalFilePath() + u"/setup-0.3.0.log"_qs,
                              u"--version"_qs, u"0.3.0"_qs, u"--sha256"_qs, QString::fromLatin1(digest), u"/dev/fd/3"_qs,
                              u"TMPDIR="_qs + QFileInfo(temporary).canonicalFilePath()}));
        const auto read = [&seen] {
            QFile file(seen + u".read"_qs);
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!read().isEmpty(), 10000);
        QCOMPARE(read(), digest);
        // Nothing of the setup program lies in the cache: it runs from Zorv's folder, by descriptor.
        QVERIFY(!QFileInfo::exists(temporary + u"/zorv-setup"_qs));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().rename(folder + u"-aside"_qs, folder));
        // The handed-on package outlives this copy.
        rig.updates.reset();
        QVERIFY(QFileInfo::exists(file));
    }

    // On a machine of many users the folder of the homes may be entered but not listed (0711):
    // the press takes the way through it as a path does, reading no folder it only passes.
    void installPassesAFolderOfHomesItCannotList()
    {
        if (!HomesFolder::inTheUsersRun())
            return HomesFolder::runTheRowThere();
        // Here as that user, in that home: the settings, the download and Zorv's folder lie in it.
        QVERIFY(::access(QFile::encodeName(QFileInfo(QDir::homePath()).absolutePath()).constData(), R_OK) != 0);
        Rig rig;
        readyToInstall(rig);
        const QString seen = rig.home.filePath(u"seen"_qs);
        qputenv("ZORV_SETUP_SEEN", QFile::encodeName(seen));
        QVERIFY2(rig.updates->install(), qPrintable(rig.updates->problem()));
        QCOMPARE(rig.updates->problem(), QString());
        QVERIFY(QFileInfo::exists(Updates::handOverPath(rig.settingsFolder())));
        const auto read = [&seen] {
            QFile file(seen + u".read"_qs);
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!read().isEmpty(), 10000);
        QCOMPARE(read(), QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    }

    void installRefusesWhatIsNotSafe_data()
    {
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("state");
        QTest::newRow("a second file beside the package") << "beside"
            << "The saved update does not lie alone in a folder that only you can change. Nothing was installed. Download it again."
            << int(State::failed);
        QTest::newRow("a folder others may change") << "open folder"
            << "%folder is no folder for Zorv's updates, as others may write to %folder: nothing was installed."
            << int(State::failed);
        QTest::newRow("a folder another user may change by its ACL") << "acl folder"
            << "%folder is no folder for Zorv's updates, as others may write to %folder: nothing was installed."
            << int(State::failed);
        QTest::newRow("the Downloads folder another user may change by its ACL") << "acl downloads"
            << "%folder is no folder for Zorv's updates, as others may write to %downloads: nothing was installed."
            << int(State::failed);
        QTest::newRow("the Downloads folder moved into a folder open to all, a link at its name") << "linked"
            << "%folder is no folder for Zorv's updates, as others may write to %open: nothing was installed."
            << int(State::failed);
        QTest::newRow("the marker gone") << "marker"
            << "Zorv's folder no longer holds the mark of Zorv Setup. Nothing was installed." << int(State::failed);
        QTest::newRow("no setup program beside the program") << "setup"
            << "Zorv Setup cannot be told where Zorv is, or where to write its log. Nothing was installed." << int(State::failed);
        // The setup program is taken only from a folder that only the user may change, and only
        // when it is a plain file of the user's own that nobody else may write to.
        QTest::newRow("the setup program a link") << "setup link"
            << "%setup was not run, as it is a link: nothing was installed." << int(State::failed);
        QTest::newRow("the setup program a pipe") << "setup pipe"
            << "%setup was not run, as it is no plain file: nothing was installed." << int(State::failed);
        QTest::newRow("the setup program another user's") << "setup another's"
            << "%setup was not run, as it belongs to another user: nothing was installed." << int(State::failed);
        QTest::newRow("the setup program open to all") << "setup open"
            << "%setup was not run, as others may write to it: nothing was installed." << int(State::failed);
        QTest::newRow("the setup program another user may change by its ACL") << "setup acl"
            << "%setup was not run, as others may write to it: nothing was installed." << int(State::failed);
        QTest::newRow("Zorv's folder another user may change by its ACL") << "acl app"
            << "%app is no folder for Zorv, as others may write to %app: nothing was installed." << int(State::failed);
        QTest::newRow("a folder on the way to Zorv's another user may change by its ACL") << "acl way"
            << "%app is no folder for Zorv, as others may write to %way: nothing was installed." << int(State::failed);
        QTest::newRow("the package changed after its check") << "package"
            << "The saved update was not the file that was verified. It was removed and is downloaded again: install it "
               "once that is done." << int(State::downloading);
    }
    void installRefusesWhatIsNotSafe()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, problem);
        QFETCH(int, state);
        Rig rig;
        readyToInstall(rig);
        const QString file = rig.updates->packagePath();
        const QString folder = QFileInfo(file).absolutePath();
        const QString app = rig.home.filePath(u"app"_qs);
        if (spoil == u"beside")
            write(folder + u"/.hidden"_qs, "x");
        if (spoil == u"open folder")
            QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOther);
        if (spoil == u"acl folder")
            QVERIFY(setAcl(folder, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        if (spoil == u"acl downloads")
            QVERIFY(setAcl(rig.downloads(), "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        if (spoil == u"linked") {
            // The Downloads folder moved into a folder open to all, and reached by a link there.
            const QString open = rig.home.filePath(u"open"_qs);
            QVERIFY(QDir().mkpath(open));
            QVERIFY(QFile::setPermissions(open, QFile::Permissions(0x7777)));
            QVERIFY(QDir().rename(rig.downloads(), open + u"/Downloads"_qs));
            QVERIFY(QFile::link(open + u"/Downloads"_qs, rig.downloads()));
        }
        if (spoil == u"marker")
            write(app + u"/zorv-devozid.installed"_qs, "setup\nmore");
        if (spoil == u"setup")
            QFile::remove(app + u"/zorv-setup"_qs);
        const QString setup = app + u"/zorv-setup"_qs;
        if (spoil == u"setup link") {
            QVERIFY(QDir().rename(setup, rig.home.filePath(u"elsewhere"_qs)));
            QVERIFY(QFile::link(rig.home.filePath(u"elsewhere"_qs), setup));
        }
        if (spoil == u"setup pipe") {
            QFile::remove(setup);
            QVERIFY(::mkfifo(QFile::encodeName(setup).constData(), 0700) == 0);
        }
        if (spoil == u"setup another's") {
            if (::geteuid() != 0)
                QSKIP("another user's file can only be laid by a test that runs as root");
            QVERIFY(::chown(QFile::encodeName(setup).constData(), 4242, 4242) == 0);
        }
        if (spoil == u"setup open")
            QVERIFY(::chmod(QFile::encodeName(setup).constData(), 0757) == 0);
        if (spoil == u"setup acl")
            QVERIFY(setAcl(setup, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        if (spoil == u"acl app")
            QVERIFY(setAcl(app, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        const QString way = rig.home.filePath(u"way"_qs);
        if (spoil == u"acl way") {
            // Zorv's folder reached through a link, in a folder another user may change.
            QVERIFY(QDir().mkpath(way));
            QVERIFY(QDir().rename(app, way + u"/app"_qs));
            QVERIFY(QFile::link(way + u"/app"_qs, app));
            QVERIFY(setAcl(way, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        }
        if (spoil == u"package") {
            QFile changed(file);
            QVERIFY(changed.open(QIODevice::ReadWrite));
            changed.seek(1000);
            changed.write("!");
        }
        QVERIFY(!rig.updates->install());
        QCOMPARE(int(rig.updates->state()), state);
        QCOMPARE(rig.updates->problem(), QString(problem).replace(u"%folder"_qs, folder).replace(u"%downloads"_qs, rig.downloads())
                                               .replace(u"%open"_qs, rig.home.filePath(u"open"_qs))
                                               .replace(u"%setup"_qs, setup).replace(u"%app"_qs, app)
                                               .replace(u"%way"_qs, way));
        QVERIFY(!QFileInfo::exists(Updates::handOverPath(rig.settingsFolder())));

        QVERIFY(QDir(rig.downloads()).entryList({u"setup-temp-*"_qs}, QDir::Dirs).isEmpty());
        if (state == int(State::downloading)) {
            waitFor(*rig.updates, State::ready);
            QVERIFY(rig.updates->install());
        }
    }

    void theFileIsShown_data()
    {
        QTest::addColumn<int>("packaging");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a tarball shown") << int(Packaging::portable) << true << "";
        QTest::newRow("a tarball not shown") << int(Packaging::portable) << false
            << "The folder could not be opened. The verified file is %file";
    }
    void theFileIsShown()
    {
        QFETCH(int, packaging);
        QFETCH(bool, taken);
        QFETCH(QString, problem);
        const auto kind = Packaging(packaging);
        const QString name = QStringLiteral("zorv-0.3.0-linux-x64-") + packagingWord(kind) + packageEnding(kind);
        QVERIFY(fake.serve(u"/files/"_qs + name, package));
        QVERIFY(fake.publish(feedFileName(Processor::x64, kind),
                             signer.document(zorv::test::releasePayload(u"0.3.0"_qs, fake.url(u"/files/"_qs + name).toString(),
                                                                        package, platformWord(Processor::x64, kind)))));
        Rig rig;
        UpdateSource source = rig.source(fake, u"0.2.0"_qs, signer.publicKey());
        source.packaging = kind;
        source.feed = fake.url(u"/devozid/"_qs + feedFileName(Processor::x64, kind));
        rig.make(fake, source);
        rig.updates->check();
        waitFor(*rig.updates, State::offered);
        rig.updates->download();
        waitFor(*rig.updates, State::ready);
        const QString file = rig.updates->packagePath();
        QStringList given;
        const auto hand = [&](const QString& path) {
            given.append(path);
            return taken;
        };
        // Only the road of its own packaging hands the file on.
        QVERIFY(!rig.updates->install());
        QVERIFY(given.isEmpty());
        QCOMPARE(rig.updates->showFile(hand), taken);
        QCOMPARE(given, QStringList{file});
        QCOMPARE(rig.updates->state(), State::ready);
        QCOMPARE(rig.updates->problem(), QString(problem).replace(u"%file"_qs, file));
        rig.updates.reset();
        QCOMPARE(QFileInfo::exists(file), taken);
    }
};

QTEST_GUILESS_MAIN(UpdateHandOverTest)
#include "tst_update_hand_over.moc"
