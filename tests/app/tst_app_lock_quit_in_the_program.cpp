// test-needs: display
// The app lock's Quit as a person meets it: on a session bus with no Secret Service (the test's
// own bus, offering only the accessibility bus a screen reader reads), the program's secrets are
// not handed over, its lock box offers Quit, and the run says that this was how it ended.
#include "support/person.h"
#include "support/program_rig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace person;

class AppLockQuitInTheProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir busFolder;
    QProcess bus;
    QString address;

private Q_SLOTS:
    void initTestCase()
    {
        const QString services = busFolder.filePath(QStringLiteral("services"));
        QVERIFY(QDir().mkpath(services));
        QVERIFY(QFile::copy(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service"),
                            services + QStringLiteral("/org.a11y.Bus.service")));
        QFile config(busFolder.filePath(QStringLiteral("session.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                    "<auth>EXTERNAL</auth><servicedir>%2</servicedir>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(busFolder.path(), services)
                         .toUtf8());
        config.close();
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        QVERIFY(waitUntil([this] { return bus.canReadLine() || bus.waitForReadyRead(100); }, 10000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        // The test's screen reader finds the accessibility bus on it too.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    void cleanupTestCase()
    {
        bus.terminate();
        bus.waitForFinished(5000);
    }

    void theAppLocksQuitIsTold()
    {
        ProgramRig rig;
        rig.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Saved secrets not available"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Quit"))), qPrintable(reader.trouble()));
        QCOMPARE(ProgramRig::waitForEnd(*program).value_or(-2), 0);

        const QString said = QString::fromUtf8(program->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Zorv: quits, asked by the app lock's Quit.\n")), qUtf8Printable(said));
        QVERIFY2(said.contains(QStringLiteral("Zorv: ended whole, with exit code 0.\n")), qUtf8Printable(said));
        QFile journal(rig.diagnostics() + QStringLiteral("/video.jsonl"));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        QStringList ends;
        for (const QByteArray& line : journal.readAll().split('\n')) {
            const QString event = QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
            if (event.startsWith(QStringLiteral("quit_")) || event == QStringLiteral("application_end"))
                ends.append(event);
        }
        QCOMPARE(ends, (QStringList{"quit_by_app_lock", "application_end"}));
    }
};

QTEST_MAIN(AppLockQuitInTheProgramTest)
#include "tst_app_lock_quit_in_the_program.moc"
