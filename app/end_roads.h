#pragma once

#include "platform/end_signals.h"

#include <QObject>
#include <QString>

namespace zorv::ui {

// The roads by which a run quits through its event loop, each told as the loop ends.
enum class EndRoad {
    none,         // the loop ended, and none of the program's own roads had asked for it
    signal,       // SIGTERM, SIGINT or SIGHUP, with its sender
    trayQuit,     // the tray menu's Quit
    lastWindow,   // the last window was closed: its close button, or the window manager
    appLockQuit,  // the app lock's Quit
    appLockReset, // the app lock's reset ended
    install,      // the update's install chosen in the window: the setup program takes over
    setupAsked,   // a setup program asked the program to close for its work
};

// Who sent an end signal, in words: "SIGTERM from process 4242 (python3) of user 1000", the
// program itself when ownProcess sent it (one of its libraries), or the system when no process
// did. senderName: the sender's program name as the signal was taken, empty when it is not
// known (the sender ended before, or its name could not be read), which the words say.
QString signalWords(int signal, platform::EndSignals::Sender sender, qint64 ownProcess, const QString& senderName);
// The message log's line for a quit by that road; signal: signalWords, for the signal's road.
QString quitLine(EndRoad road, const QString& signal);
// The video diagnostics journal's event for a quit by that road ("quit_by_tray" and the like).
const char* quitEvent(EndRoad road);
// The message log's last line of a run that quit, once its teardown has ended.
QString endedWholeLine(int exitCode);

// Tells which road ended the run: the roads are noted as they ask (the first noted counts, as
// a quit's own steps may look like another road: the windows close as the program quits), and
// told once, as the event loop ends, with a line in the message log and an event in the video
// diagnostics journal. Qt's own road, the last window closed, is noted from the application.
// The teardown's end is told in the journal ("application_end") as this object ends, after
// every part of the program that records, and `quitted` is set once a quit was told, for the
// run's last line (endedWholeLine). GUI thread; one per run, made before anything that runs at
// the loop's end.
class EndRoads : public QObject {
    Q_OBJECT

public:
    explicit EndRoads(bool& quitted, QObject* parent = nullptr);
    ~EndRoads() override;

    void note(EndRoad road);
    void noteSignal(int signal, platform::EndSignals::Sender sender);

private:
    void tell();

    bool& quitted;
    EndRoad road = EndRoad::none;
    int signalNumber = 0;
    platform::EndSignals::Sender sender;
    QString signal;
};

} // namespace zorv::ui
