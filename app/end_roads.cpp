#include "app/end_roads.h"

#include "core/journal/video_diagnostics.h"

#include <QGuiApplication>

#include <iterator>
#include <unistd.h>

namespace zorv::ui {

QString signalWords(int signal, platform::EndSignals::Sender sender, qint64 ownProcess, const QString& senderName)
{
    const char* abbreviation = ::sigabbrev_np(signal);
    const QString name = abbreviation ? QStringLiteral("SIG") + QLatin1String(abbreviation)
                                      : QStringLiteral("signal %1").arg(signal);
    if (sender.process <= 0)
        return QStringLiteral("%1 from the system, sent by no process").arg(name);
    if (sender.process == ownProcess)
        return QStringLiteral("%1 from this process itself (one of the libraries it runs)").arg(name);
    const QString named = senderName.isEmpty() ? QStringLiteral(" (its name not known)") : QStringLiteral(" (%1)").arg(senderName);
    return QStringLiteral("%1 from process %2%3 of user %4").arg(name).arg(sender.process).arg(named).arg(sender.user);
}

namespace {

struct Road {
    EndRoad road;
    const char* event;
    const char* line; // the signal's road holds the signal's words in place of %1
};

constexpr Road roads[] = {
    {EndRoad::signal, "quit_by_signal", "Zorv: quits, asked by %1."},
    {EndRoad::trayQuit, "quit_by_tray", "Zorv: quits, asked by the tray menu's Quit."},
    {EndRoad::lastWindow, "quit_by_last_window",
     "Zorv: quits, as its last window was closed (by its close button or the window manager)."},
    {EndRoad::appLockQuit, "quit_by_app_lock", "Zorv: quits, asked by the app lock's Quit."},
    {EndRoad::appLockReset, "quit_by_app_lock_reset", "Zorv: quits, as the app lock's reset has ended."},
    {EndRoad::install, "quit_for_install",
     "Zorv: quits, so that the setup program installs the update chosen in the window."},
    {EndRoad::setupAsked, "quit_for_setup", "Zorv: quits, asked by a setup program to close for its work."},
    {EndRoad::none, "quit_unasked",
     "Zorv: quits, though none of its own ways asked: Qt ended its event loop (a session manager ending the "
     "session, or a call to quit or exit from a library)."},
};

const Road& roadOf(EndRoad road)
{
    for (const Road& one : roads)
        if (one.road == road)
            return one;
    return roads[std::size(roads) - 1];
}

} // namespace

QString quitLine(EndRoad road, const QString& signal)
{
    const QString line = QString::fromLatin1(roadOf(road).line);
    return road == EndRoad::signal ? line.arg(signal) : line;
}

const char* quitEvent(EndRoad road) { return roadOf(road).event; }

QString endedWholeLine(int exitCode)
{
    return QStringLiteral("Zorv: ended whole, with exit code %1.").arg(exitCode);
}

EndRoads::EndRoads(bool& quitted, QObject* parent) : QObject(parent), quitted(quitted)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::lastWindowClosed, this, [this] { note(EndRoad::lastWindow); });
        connect(app, &QCoreApplication::aboutToQuit, this, &EndRoads::tell);
    }
}

EndRoads::~EndRoads()
{
    core::VideoDiagnostics::record("application_end", {{"quit", quitted ? 1 : 0}});
}

void EndRoads::note(EndRoad noted)
{
    if (road == EndRoad::none && !quitted)
        road = noted;
}

void EndRoads::noteSignal(int number, platform::EndSignals::Sender from)
{
    if (road != EndRoad::none || quitted)
        return;
    road = EndRoad::signal;
    signalNumber = number;
    sender = from;
    signal = signalWords(number, from, qint64(::getpid()), from.name);
}

void EndRoads::tell()
{
    if (quitted)
        return;
    quitted = true;
    qInfo("%s", qUtf8Printable(quitLine(road, signal)));
    if (road == EndRoad::signal)
        core::VideoDiagnostics::record(quitEvent(road), {{"signal", signalNumber}, {"sender", sender.process},
                                                         {"sender_user", sender.user}});
    else
        core::VideoDiagnostics::record(quitEvent(road), {});
}

} // namespace zorv::ui
