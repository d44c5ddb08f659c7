#pragma once

#include "core/store/own_kvm.h"
#include "core/store/settings_values.h"
#include "tests/build_paths.h"

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The whole program in a throwaway profile: a home, XDG folders and a runtime folder of its own
// below a temporary folder (the session bus and the display are the caller's: run-test's private
// ones). The settings can hold given devices before the start; the program is started, its
// window found, driven with xdotool, grabbed and closed as a user would close it.
class ProgramRig {
public:
    ProgramRig();

    // The profile's folders.
    QString home() const { return base.filePath(QStringLiteral("home")); }
    QString cacheHome() const { return base.filePath(QStringLiteral("cache")); }
    QString runtime() const { return base.filePath(QStringLiteral("run")); }
    QString settingsPath() const;
    // The folder where the program keeps its crash records.
    QString diagnostics() const { return cacheHome() + QStringLiteral("/zorv/Diagnostics"); }

    // Writes settings holding these devices, as the program writes them.
    void holdDevices(const QList<zorv::core::OwnKvm>& devices);
    // Changes the saved settings as given, written as the program writes them.
    void change(const std::function<void(zorv::core::SettingsValues&)>& edit);
    // Keeps a device's password in the session's Secret Service as the program keeps it, bound
    // to the device's address; false when the store did not take it.
    static bool holdPassword(const zorv::core::OwnKvm& device, const QString& password);
    // Sets the profile's app password, with automatic sign-in unless told otherwise, as the
    // program's first start asks for it: the program then starts unlocked (or asking for the
    // password), without its setup box. False when the lock did not take it. Needs the
    // session's Secret Service; a password the session's store holds already (an earlier rig's)
    // is kept, with its choice of automatic sign-in.
    bool setAppPassword(const QString& password, bool automatic = true) const;
    // count PiKVMs at closed loopback ports, ids counting from 1.
    static QList<zorv::core::OwnKvm> devices(int count);
    // A device's record as the add box saves it: held to that certificate when one is given.
    static zorv::core::OwnKvm device(const QString& id, const QString& name, const QString& kind, const QUrl& address,
                                     const QByteArray& pin = {});

    // The program's environment, and its file; change them before start.
    QProcessEnvironment environment;
    QString program = zorv::test::programPath();

    // Starts the program; every start of one rig uses the same profile. stderr is kept apart.
    std::unique_ptr<QProcess> start(const QStringList& arguments = {}) const;
    // Starts the program with its widgets told to a screen reader, waits until its first window
    // is drawn and gives that window the focus: the window, or nothing within the times.
    std::optional<QString> startFocused(std::unique_ptr<QProcess>& program);
    // The first visible window of the process (a window of at least 100 pixels across: not its
    // icon in a tray host), as xdotool names it; nothing within the time.
    static std::optional<QString> waitForWindow(qint64 pid, int ms = 20000);
    // The visible windows of the process once there are at least count of them; fewer when
    // they did not come within the time.
    static QStringList waitForWindows(qint64 pid, int count, int ms = 20000);
    // Keys typed into the window with xdotool (the window is given the focus first).
    static void type(const QString& window, const QString& keys);
    static QImage grab(const QString& window);
    // The screen's top-level windows, the lowest first.
    static QStringList stacking();
    // Asks the window to close, as a window manager's close button does.
    static void close(const QString& window);
    // Closes the window as a user does, again every half second (a close that comes before the
    // program looks at its window's events is lost), until the process ends; its exit code.
    static std::optional<int> quit(QProcess& process, const QString& window, int ms = 20000);
    // The processes that run that program file (a copy started by another program, no child of
    // the test), by their ids.
    static QList<qint64> runningFile(const QString& file);
    // Kills every process that runs that program file: a copy another program started is no child
    // of the test, so a test that failed midway ends it here. Nothing when the file is empty.
    static void killRunningFile(const QString& file);
    // The exit code (-1: it died of a signal), or nothing when it did not end within the time.
    static std::optional<int> waitForEnd(QProcess& process, int ms = 20000);

    // Reads the process's standard error into `errors` until it holds the trail's line
    // ("drawn wall window"); false when it did not come within the time.
    static bool waitForTrail(QProcess& process, QByteArray& errors, const QString& line, int ms = 20000);
    // Lines of the program's start-up trail ("built settings", "ended settings"), in order.
    static QStringList trailOf(const QByteArray& errors);

private:
    QTemporaryDir base;
};
