#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QQmlEngine;

// How a QML test program draws: Qt Quick on OpenGL, as the program draws, with every frame
// drawn and swapped on the GUI thread. Qt Quick Test's waitForRendering() waits for a window's
// frameSwapped through a signal spy on its own stack; with a render thread that signal comes on
// that thread, and a frame swapped just as the wait ends is handed to a spy already gone (a
// crash between two cases, seen under load). Called before the first window is made.
void drawOnTheGuiThread();

// The source tree's tests/qml/<folder>, where a QML test program's QML files are. The programs
// are compiled with QUICK_TEST_SOURCE_DIR as a call of this, not as the folder's path, so that
// they compile alike in every clone of the tree.
const char* quickTestFolder(const char* folder);

// What every QML test program of the module sets up for Qt Quick Test: its drawing (above), the
// module "Zorv" registered and found by its resources' prefix, and, where the test has one, its
// rig: made once the engine exists, reached from QML as `rig`, and gone before the application
// ends.
class QuickSetup : public QObject {
    Q_OBJECT

public:
    using MakeRig = std::function<std::unique_ptr<QObject>()>;

    explicit QuickSetup(MakeRig makeRig = {});
    ~QuickSetup() override;

public Q_SLOTS:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

protected:
    // What a test adds to the engine besides.
    virtual void engineReady(QQmlEngine& engine);

private:
    MakeRig makeRig;
    std::unique_ptr<QObject> rig;
};
