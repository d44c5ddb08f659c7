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

#include <memory>

using namespace person;

class AppLockQuitInTheProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir busFolder;
    QProcess bus;
    QString address;

    // Each test's program, started on the test's bus at its box "Saved secrets not available".
    std::unique_ptr<ProgramRig> rig;
    std::unique_ptr<OnScreen> shown;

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

    void init()
    {
        rig = std::make_unique<ProgramRig>();
        shown = std::make_unique<OnScreen>();
        rig->environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        QVERIFY2(shown->start(*rig), qPrintable(shown->trouble()));
        QVERIFY2(shown->reader.waitFor(shown->pid, exactly(QStringLiteral("Saved secrets not available"))),
                 qPrintable(shown->reader.trouble()));
    }

    void cleanup()
    {
        shown.reset();
        rig.reset();
    }

    void cleanupTestCase()
    {
        bus.terminate();
        bus.waitForFinished(5000);
    }

    void theAppLocksQuitIsTold()
    {
        auto& [program, window, reader, pid] = *shown;
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Quit"))), qPrintable(reader.trouble()));
        QCOMPARE(ProgramRig::waitForEnd(*program).value_or(-2), 0);

        const QString said = QString::fromUtf8(program->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Zorv: quits, asked by the app lock's Quit.\n")), qUtf8Printable(said));
        QVERIFY2(said.contains(QStringLiteral("Zorv: ended whole, with exit code 0.\n")), qUtf8Printable(said));
        QFile journal(rig->diagnostics() + QStringLiteral("/video.jsonl"));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        QStringList ends;
        for (const QByteArray& line : journal.readAll().split('\n')) {
            const QString event = QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
            if (event.startsWith(QStringLiteral("quit_")) || event == QStringLiteral("application_end"))
                ends.append(event);
        }
        QCOMPARE(ends, (QStringList{"quit_by_app_lock", "application_end"}));
    }

    // The keyboard is the box's as a person meets it: Tab goes round the box's own buttons
    // (never to "Sources…" or the address line of the sign-in screen under it), Esc leaves the
    // box as it is, and Return presses the button that has the keyboard.
    void theKeyboardStaysInTheBox()
    {
        auto& [program, window, reader, pid] = *shown;
        const QStringList ofTheBox = {QStringLiteral("Saved secrets not available"), QStringLiteral("Close"),
                                      QStringLiteral("Quit"), QStringLiteral("Try again")};
        const auto focused = [&] {
            QStringList names;
            for (const auto& item : reader.items(pid))
                if (item.focused && item.name != ofTheBox.first())
                    names.append(item.name);
            return names;
        };
        QVERIFY2(waitUntil([&] { return focused().isEmpty(); }, 5000), qPrintable(focused().join(u',')));
        QString before;
        for (int tab = 1; tab <= 4; ++tab) {
            press(QStringLiteral("Tab"));
            QStringList now;
            QVERIFY2(waitUntil([&] {
                now = focused();
                return now.size() == 1 && now.first() != before;
            }, 5000), qPrintable(QStringLiteral("Tab %1: %2").arg(tab).arg(now.join(u','))));
            QVERIFY2(ofTheBox.contains(now.first()), qPrintable(QStringLiteral("Tab %1 went to %2").arg(tab).arg(now.first())));
            before = now.first();
        }
        press(QStringLiteral("Escape"));
        QTest::qWait(300);
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Saved secrets not available")), 0), "Esc closed the box");
        QVERIFY(waitForFocusOn(reader, pid, QStringLiteral("Close")));
        press(QStringLiteral("Tab"));
        QVERIFY(waitForFocusOn(reader, pid, QStringLiteral("Quit")));
        press(QStringLiteral("Return"));
        QCOMPARE(ProgramRig::waitForEnd(*program).value_or(-2), 0);
        const QString said = QString::fromUtf8(program->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Zorv: quits, asked by the app lock's Quit.\n")), qUtf8Printable(said));
    }
};

QTEST_MAIN(AppLockQuitInTheProgramTest)
#include "tst_app_lock_quit_in_the_program.moc"
