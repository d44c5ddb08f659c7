#include "core/store/auto_start.h"
#include "core/store/package_identity.h"
#include "platform/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using zorv::core::AutoStart;
using zorv::core::makeAutoStart;

namespace {

const QString valueName = QStringLiteral("ZORV Devozid");
const QString program = QStringLiteral("/opt/Zorv Devozid/zorv");

QString entryPath() { return zorv::platform::autostartEntryPath(valueName); }

void writeEntry(const QByteArray& text)
{
    QDir().mkpath(QFileInfo(entryPath()).path());
    QFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write the entry");
}

QByteArray entryText()
{
    QFile file(entryPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class AutoStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir(QFileInfo(entryPath()).path()).removeRecursively(); }

    void theEntryLiesInTheSessionsAutostartFolder()
    {
        QCOMPARE(entryPath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/zorv-devozid.desktop");
        QCOMPARE(zorv::platform::autostartEntryPath("../../Evil/name"), //
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/evil-name.desktop");
    }

    void turnsOnAndOff()
    {
        auto autoStart = makeAutoStart(program, valueName, QString());
        QVERIFY(!autoStart->isOn());
        QVERIFY(autoStart->set(true).ok());
        QVERIFY(autoStart->isOn());
        QCOMPARE(entryText(), "[Desktop Entry]\nType=Application\nName=ZORV Devozid\nExec=\"/opt/Zorv Devozid/zorv\"\n");
        QVERIFY(autoStart->set(true).ok());
        QVERIFY(autoStart->isOn());
        QVERIFY(autoStart->set(false).ok());
        QVERIFY(!autoStart->isOn());
        QVERIFY(!QFile::exists(entryPath()));
    }

    void readsWhatTheEntryHolds_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("on");
        QTest::newRow("the path in other letter case")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=\"/OPT/zorv DEVOZID/Zorv\"\n") << true;
        QTest::newRow("spaces around the sign, line ends of another system")
            << QByteArray("[Desktop Entry]\r\nExec = \"/opt/Zorv Devozid/zorv\"\r\nHidden = false\r\n") << true;
        QTest::newRow("an argument after the path")
            << QByteArray("[Desktop Entry]\nExec=\"/opt/Zorv Devozid/zorv\" --minimized\n") << false;
        QTest::newRow("another program") << QByteArray("[Desktop Entry]\nExec=\"/opt/Other/zorv\"\n") << false;
        QTest::newRow("switched off")
            << QByteArray("[Desktop Entry]\nExec=\"/opt/Zorv Devozid/zorv\"\nHidden=true\n") << false;
        QTest::newRow("a command of another group only")
            << QByteArray("[Desktop Entry]\nName=x\n[Desktop Action a]\nExec=\"/opt/Zorv Devozid/zorv\"\n") << false;
        QTest::newRow("no command") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
    }

    void readsWhatTheEntryHolds()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, on);
        writeEntry(entry);
        QCOMPARE(makeAutoStart(program, valueName, QString())->isOn(), on);
    }

    void turningOnClearsASwitchOff()
    {
        writeEntry("[Desktop Entry]\nExec=\"/opt/Zorv Devozid/zorv\"\nHidden=true\n");
        auto autoStart = makeAutoStart(program, valueName, QString());
        QVERIFY(!autoStart->isOn());
        QVERIFY(autoStart->set(true).ok());
        QVERIFY(autoStart->isOn());
        QVERIFY(!entryText().contains("Hidden"));
    }

    void turningOffWithoutAnEntrySucceeds()
    {
        auto autoStart = makeAutoStart(program, valueName, QString());
        QVERIFY(autoStart->set(false).ok());
        QVERIFY(QDir().mkpath(QFileInfo(entryPath()).path()));
        QVERIFY(autoStart->set(false).ok());
    }

    void aWriteTheSystemRefusesIsAnError()
    {
        // The autostart folder's place is taken by a file.
        const QString folder = QFileInfo(entryPath()).path();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto autoStart = makeAutoStart(program, valueName, QString());
        const zorv::base::Result<void> result = autoStart->set(true);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().codeText(), QStringLiteral("auto_start"));
        QVERIFY2(result.error().messageText().startsWith("The system did not take it (")
                     && result.error().messageText().endsWith(").")
                     && result.error().messageText().size() > 30,
                 result.error().message.c_str());
        QVERIFY(!autoStart->isOn());
        QVERIFY(QFile::remove(folder));
    }

    // The command is run by the session: whatever the program's path holds, it must start
    // exactly that program with no argument.
    void theCommandStartsExactlyTheProgram_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("spaces") << "Zorv Devozid";
        QTest::newRow("shell characters") << "a \"q\" 'p' $HOME `false` $(false) ; & | < > * ? # ~";
        // (A percent sign is doubled as field codes ask, but GLib then looks for the program
        // under the doubled name and refuses the entry: not startable here, never misread.)
        QTest::newRow("backslashes") << "back\\slash \\n \\\\ end\\";
        QTest::newRow("a line break") << "two\nlines";
    }

    void theCommandStartsExactlyTheProgram()
    {
        QFETCH(QString, folderName);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty())
            QSKIP("gio (Debian libglib2.0-bin) is not installed to start the entry as a session would");
        QTemporaryDir place;
        const QString folder = place.filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        const QString script = folder + "/zorv";
        {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$0\" > \"$ZORV_SEEN.part\" && mv \"$ZORV_SEEN.part\" "
                       "\"$ZORV_SEEN\"\n");
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QVERIFY(makeAutoStart(script, valueName, QString())->set(true).ok());
        QVERIFY(makeAutoStart(script, valueName, QString())->isOn());

        const QString seen = place.filePath("seen");
        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZORV_SEEN", seen);
        launch.setProcessEnvironment(environment);
        launch.start(gio, {"launch", entryPath()});
        QVERIFY(launch.waitForFinished());
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        QTRY_VERIFY(QFile::exists(seen));
        QFile record(seen);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(record.readAll()), "0\n" + script);
    }

    void thePackagedFormAnswersAsAProcessWithoutPackageIdentity()
    {
        QCOMPARE(zorv::core::packageFamilyName(), QString());
        writeEntry("[Desktop Entry]\nExec=\"/opt/Zorv Devozid/zorv\"\n");
        auto packaged = makeAutoStart(program, valueName, QStringLiteral("Zorv.Devozid_8wekyb3d8bbwe"));
        QVERIFY(!packaged->isOn());
        const QByteArray before = entryText();
        for (bool on : {true, false}) {
            const zorv::base::Result<void> result = packaged->set(on);
            QVERIFY(!result.ok());
            QCOMPARE(result.error().codeText(), QStringLiteral("auto_start"));
            QCOMPARE(result.error().messageText(), QStringLiteral("This Zorv process has no package identity."));
        }
        QCOMPARE(entryText(), before);
    }
};

QTEST_GUILESS_MAIN(AutoStartTest)
#include "tst_auto_start.moc"
