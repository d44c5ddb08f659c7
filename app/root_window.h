#pragma once

#include <QQmlNetworkAccessManagerFactory>

#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace zorv::ui {

class WallView;
class SessionView;
class WorkspacesView;
class ActionsView;
class ControlView;

// The view objects one window's "Main" gets as its initial properties: its own "session",
// "workspaces", "wall", "actions" and "control", and the shared "about", "look" and
// "settings".
struct WindowFaces {
    SessionView* session = nullptr;
    WorkspacesView* workspaces = nullptr;
    WallView* wall = nullptr;
    ActionsView* actions = nullptr;
    ControlView* control = nullptr;
    QObject* about = nullptr;
    QObject* look = nullptr;
    QObject* settings = nullptr;
    QObject* adding = nullptr;  // the window's add box, on this PC's wall
    QObject* editing = nullptr; // the window's edit box
    QObject* kvms = nullptr;    // this PC's KVMs, shared by every window
    QObject* ownFiles = nullptr; // the window's boxes of this PC's wall as a file
    QObject* files = nullptr;    // the window's boxes of a Zorv server's wall as a file
};

// The network access of every QML engine of the program: each request it is asked for goes
// out for an empty address and fails at once, so QML loads nothing from any network.
class NoNetwork : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override;
    // The one factory of the process, made on first use.
    static NoNetwork& shared();
};

// The component "Main" of the module "Zorv" on that engine, loaded at once where it can be.
// The engine's network access is refused first.
std::unique_ptr<QQmlComponent> rootComponent(QQmlEngine& engine);

// Makes one wall window from the root component and the window's view objects, handed to
// "Main" as its initial properties. GUI thread only.
class WindowFactory {
public:
    // root is not owned and outlives the factory.
    explicit WindowFactory(QQmlComponent& root);

    // The window, owned by the caller; none when the component is not ready or its root is
    // not a window (what it made is deleted then).
    std::unique_ptr<QQuickWindow> make(const WindowFaces& faces) const;

private:
    QQmlComponent& root;
};

} // namespace zorv::ui
