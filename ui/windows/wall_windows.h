#pragma once

#include "core/store/wall_window.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQuickWindow;
class QWindow;

namespace zorv::core {
class Settings;
}
namespace zorv::engine {
class Gpu;
}

namespace zorv::ui {

class ActionsView;
class AddKvmView;
class AwakeInFullScreen;
class ControlView;
class EditKvmView;
class FilesView;
class KeySource;
class OwnFilesView;
class KeysKept;
class ServerSession;
class SessionView;
class TrayKeeper;
class WallPace;
class WallView;
class WorkspacesView;

// Every wall window of the process, at most eight: each made with the objects that belong to
// it alone (its views, its session, graphics engine, video host, key source and machine
// control, place keeper and wall choices), kept in step with its saved record (a window's
// place among the open windows is its slot in the settings' "windows"), closed unless it is
// the last or holds work, and opened again as a saved workspace. It never loads QML itself:
// the start-up's window maker does. GUI thread only.
class WallWindows : public QObject {
    Q_OBJECT
public:
    // The objects a window's QML gets, made per window.
    struct Faces {
        SessionView& session;
        WorkspacesView& workspaces;
        WallView& wall;
        ActionsView& actions;
        AddKvmView& adding;
        EditKvmView& editing;
        ControlView& control;
        OwnFilesView& ownFiles;
        FilesView& files;
    };

    struct Makers {
        // The window from "Main" with those objects; none is a failure.
        std::function<std::unique_ptr<QQuickWindow>(const Faces&)> window;
        // Every window gets a session of its own; false: all share the first session.
        bool windowSessions = true;
        // Connect a window's add box and edit box to this PC's wall.
        std::function<void(AddKvmView&)> adding;
        std::function<void(EditKvmView&)> editing;
        // Hand a window's own-files box its wall-file worker.
        std::function<void(OwnFilesView&)> ownFiles;
        // A window's graphics engine; none: the window shows no pictures.
        std::function<std::unique_ptr<engine::Gpu>()> gpu;
        // The screens' available areas for the place keepers; empty: Qt's.
        std::function<QList<QRect>()> screens;
        int keepDelayMs = 400;
        // Keeps the display awake (true) or lets it sleep.
        std::function<void(bool)> stayAwake;
        // A window's key source; empty: no machine control.
        std::function<std::unique_ptr<KeySource>(QWindow&)> keySource;
    };

    // tray may be null. The references outlive this object.
    WallWindows(Makers makers, WallView& mainWall, core::Settings& settings, WallPace& pace, TrayKeeper* tray,
                ServerSession& mainSession, QObject* parent = nullptr);
    ~WallWindows() override;

    // Opens the saved number of windows (1 to 8); true when at least one is open.
    bool openSaved();
    // Makes one window, placed after the asking window; false when none was made.
    bool makeWindow(QWindow* asking);
    // From now on nothing guards a close and no layout is taken or opened.
    void allowClosing();
    // Brings the fitting window forward and has its session open the machine.
    void openChosen(const QString& source, const QString& machine);
    void chooseDecoding(unsigned choice);
    // An error notice in the window the user is in.
    void tellProblem(const QString& text);
    QString whatStopsInstalling() const;
    QList<core::WallWindow> currentLayout();
    bool askToOpenLayout(const QList<core::WallWindow>& layout);
    ActionsView* actionsOf(int index) const;
    WorkspacesView& workspacesView() { return *workspaces; }
    int count() const { return static_cast<int>(windows.size()); }
    QQuickWindow* windowAt(int index) const;
    WallView* wallAt(int index) const;
    ServerSession* sessionAt(int index) const;

public Q_SLOTS:
    void openAnother();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Window;

    Window* windowOf(const QObject* window) const;
    ServerSession& sessionOf(Window& window) const;
    QString sourceOf(Window& window) const;
    bool isIdle(const Window& window) const;
    // An add or edit box waits for its answer: the window's close waits too.
    static bool boxBusy(const Window& window);
    // A file of a wall is being made, saved, read or taken, or a file dialog is up for one.
    static bool fileBusy(const Window& window);
    static void closeBoxes(Window& window);
    bool anyBusyOrClosing() const;
    // The last active window, else the first.
    int activeIndex() const;
    bool restricted() const;
    void closeWindow(Window* window);
    void openWorkspace(const QList<core::WallWindow>& layout);
    void tellUnseen();
    void takeDown(Window& window);
    void cascade(Window& made, QWindow* asking);

    Makers makers;
    WallView& mainWall;
    core::Settings& settings;
    WallPace& pace;
    TrayKeeper* tray;
    ServerSession& mainSession;
    std::unique_ptr<WorkspacesView> workspaces;
    std::unique_ptr<AwakeInFullScreen> awake;
    std::unique_ptr<KeysKept> keysKept;
    std::vector<std::unique_ptr<Window>> windows;
    std::optional<unsigned> decoding;
    bool quitting = false;
};

} // namespace zorv::ui
