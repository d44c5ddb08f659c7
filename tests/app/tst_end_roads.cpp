#include "app/end_roads.h"
#include "core/journal/video_diagnostics.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <QDir>
#include <QFile>

#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using zorv::ui::EndRoad;
using zorv::ui::EndRoads;

Q_DECLARE_METATYPE(zorv::ui::EndRoad)

namespace {

QStringList toldLines;

void keepLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    toldLines.append(message);
}

// A run of the event loop as the program's: asked to end by `ask` on its first turn, told by the
// end roads made before it, with a journal of its own.
struct Run {
    QStringList lines;
    QStringList events; // the journal's event names, "name {values}"
    bool quitted = false;
};

Run runUntilEnd(const std::function<void(EndRoads&)>& ask)
{
    QTemporaryDir folder;
    Run run;
    QStringList events;
    {
        zorv::core::VideoDiagnostics journal(folder.filePath(QStringLiteral("video.jsonl")), 1048576, {},
                                             [&events](const QByteArray& line) {
                                                 const QJsonObject event = QJsonDocument::fromJson(line).object();
                                                 events.append(event.value(QStringLiteral("event")).toString() + u' '
                                                               + QString::fromUtf8(QJsonDocument(event.value(
                                                                     QStringLiteral("values")).toObject())
                                                                     .toJson(QJsonDocument::Compact)));
                                             });
        toldLines.clear();
        const QtMessageHandler before = qInstallMessageHandler(keepLine);
        {
            EndRoads roads(run.quitted);
            QTimer::singleShot(0, [&roads, &ask] { ask(roads); });
            QCoreApplication::exec();
        }
        qInstallMessageHandler(before);
        zorv::core::VideoDiagnostics::flushBeforeCrash();
    }
    run.lines = toldLines;
    run.events = events;
    return run;
}

// Whether the signal was taken by this process and its handler has returned: it waits on no
// thread and none blocks it (as it is while its handler runs).
bool signalTaken(int signal)
{
    const quint64 bit = quint64(1) << (signal - 1);
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            for (const char* mask : {"SigPnd:", "ShdPnd:", "SigBlk:"})
                if (line.startsWith(mask) && (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit))
                    return false;
    }
    return true;
}

} // namespace

class EndRoadsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each road the program's own code notes is told as the loop ends, in the log and the journal,
    // and a loop ended by no road of its own says so too.
    void eachQuitTellsItsRoad_data()
    {
        QTest::addColumn<QList<EndRoad>>("noted");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("event");
        QTest::newRow("the tray's Quit") << QList{EndRoad::trayQuit}
                                         << "Zorv: quits, asked by the tray menu's Quit." << "quit_by_tray {}";
        QTest::newRow("the app lock's Quit") << QList{EndRoad::appLockQuit}
                                             << "Zorv: quits, asked by the app lock's Quit." << "quit_by_app_lock {}";
        QTest::newRow("the app lock's reset") << QList{EndRoad::appLockReset}
                                              << "Zorv: quits, as the app lock's reset has ended."
                                              << "quit_by_app_lock_reset {}";
        QTest::newRow("the install chosen in the window")
            << QList{EndRoad::install} << "Zorv: quits, so that the setup program installs the update chosen in the window."
            << "quit_for_install {}";
        QTest::newRow("a setup program's request")
            << QList{EndRoad::setupAsked} << "Zorv: quits, asked by a setup program to close for its work."
            << "quit_for_setup {}";
        // The windows close as the program quits: the road that asked first is the one told.
        QTest::newRow("the first road counts") << QList{EndRoad::trayQuit, EndRoad::lastWindow}
                                               << "Zorv: quits, asked by the tray menu's Quit." << "quit_by_tray {}";
        QTest::newRow("no road of its own") << QList<EndRoad>{}
                                            << "Zorv: quits, though none of its own ways asked: Qt ended its event "
                                               "loop (a session manager ending the session, or a call to quit or "
                                               "exit from a library)."
                                            << "quit_unasked {}";
    }
    void eachQuitTellsItsRoad()
    {
        QFETCH(QList<EndRoad>, noted);
        QFETCH(QString, line);
        QFETCH(QString, event);
        const Run run = runUntilEnd([noted](EndRoads& roads) {
            for (EndRoad road : noted)
                roads.note(road);
            QCoreApplication::quit();
        });
        QCOMPARE(run.lines, QStringList{line});
        QCOMPARE(run.events, (QStringList{event, QStringLiteral("application_end {\"quit\":1}")}));
        QVERIFY(run.quitted);
    }

    // Qt's own road: the last window closed ends the loop, and the program says it was that.
    void theLastWindowClosedIsTold()
    {
        const Run run = runUntilEnd([](EndRoads&) {
            auto* window = new QWindow;
            window->setGeometry(0, 0, 200, 100);
            window->show();
            QTimer::singleShot(0, window, [window] {
                window->close();
                window->deleteLater();
            });
        });
        QCOMPARE(run.lines, QStringList{QStringLiteral("Zorv: quits, as its last window was closed (by its close "
                                                       "button or the window manager).")});
        QCOMPARE(run.events.value(0), QStringLiteral("quit_by_last_window {}"));
    }

    void aSignalIsToldWithItsSender()
    {
        const zorv::platform::EndSignals::Sender sender{qint64(QCoreApplication::applicationPid()) + 1, 1000, {}};
        const Run run = runUntilEnd([sender](EndRoads& roads) {
            roads.noteSignal(SIGHUP, sender);
            roads.note(EndRoad::trayQuit); // as the signal's quit goes on
            QCoreApplication::quit();
        });
        QCOMPARE(run.lines.size(), 1);
        QVERIFY2(run.lines.first().startsWith(QStringLiteral("Zorv: quits, asked by SIGHUP from process %1")
                                                  .arg(sender.process)),
                 qUtf8Printable(run.lines.first()));
        QCOMPARE(run.events.value(0),
                 QStringLiteral("quit_by_signal {\"sender\":%1,\"sender_user\":1000,\"signal\":%2}")
                     .arg(sender.process)
                     .arg(SIGHUP));
    }

    // The sender is named as it was when it sent the signal: one that became another program
    // after it sent (a shell that then runs sleep) is not named by what it became.
    void theSenderIsNamedAsItSent()
    {
        zorv::platform::EndSignals endSignals;
        QVERIFY(endSignals.listening());
        std::optional<zorv::platform::EndSignals::Sender> came;
        QObject::connect(&endSignals, &zorv::platform::EndSignals::asked,
                         [&came](int, zorv::platform::EndSignals::Sender sender) { came = sender; });
        int sent[2];
        int rename[2];
        int renamed[2];
        int end[2];
        QVERIFY(::pipe(sent) == 0 && ::pipe(rename) == 0 && ::pipe(renamed) == 0 && ::pipe(end) == 0);
        const pid_t parent = ::getpid();
        const pid_t sender = ::fork();
        QVERIFY(sender >= 0);
        if (sender == 0) {
            char byte = 0;
            ::prctl(PR_SET_NAME, "zorv-sender");
            ::kill(parent, SIGTERM);
            (void)!::write(sent[1], &byte, 1);
            (void)!::read(rename[0], &byte, 1);
            ::prctl(PR_SET_NAME, "became-sleep");
            (void)!::write(renamed[1], &byte, 1);
            (void)!::read(end[0], &byte, 1);
            ::_exit(0);
        }
        // The sender becomes another program once the signal it sent was taken (seen so twice,
        // a moment apart), and before the loop turns to tell it.
        std::thread watch([&sent, &rename] {
            char byte = 0;
            (void)!::read(sent[0], &byte, 1);
            for (int seen = 0, i = 0; seen < 2 && i < 1000; ++i) {
                seen = signalTaken(SIGTERM) ? seen + 1 : 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            (void)!::write(rename[1], "r", 1);
        });
        char byte = 0;
        (void)!::read(renamed[0], &byte, 1);
        watch.join();
        QTRY_VERIFY(came.has_value());
        const Run run = runUntilEnd([&came](EndRoads& roads) {
            roads.noteSignal(SIGTERM, *came);
            QCoreApplication::quit();
        });
        (void)!::write(end[1], "e", 1);
        ::waitpid(sender, nullptr, 0);
        for (int* ends : {sent, rename, renamed, end}) {
            ::close(ends[0]);
            ::close(ends[1]);
        }
        QCOMPARE(run.lines, QStringList{QStringLiteral("Zorv: quits, asked by SIGTERM from process %1 (zorv-sender) of user %2.")
                                            .arg(sender)
                                            .arg(::getuid())});
    }

    void theSendersWords_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<qint64>("process");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("words");
        QTest::newRow("another program") << int(SIGTERM) << qint64(4242) << "python3"
                                         << "SIGTERM from process 4242 (python3) of user 1000";
        QTest::newRow("one gone before it was read") << int(SIGINT) << qint64(4242) << ""
                                                     << "SIGINT from process 4242 (its name not known) of user 1000";
        // GLib ends a process whose bus went away by raising SIGTERM in it.
        QTest::newRow("the program itself") << int(SIGTERM) << qint64(77) << "zorv"
                                            << "SIGTERM from this process itself (one of the libraries it runs)";
        // A terminal's hang-up comes from the kernel.
        QTest::newRow("no process") << int(SIGHUP) << qint64(0) << "" << "SIGHUP from the system, sent by no process";
    }
    void theSendersWords()
    {
        QFETCH(int, signal);
        QFETCH(qint64, process);
        QFETCH(QString, name);
        QFETCH(QString, words);
        QCOMPARE(zorv::ui::signalWords(signal, {process, 1000, {}}, 77, name), words);
    }
};

QTEST_MAIN(EndRoadsTest)
#include "tst_end_roads.moc"
