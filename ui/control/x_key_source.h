#pragma once

#include "ui/control/hook_procedure.h"
#include "ui/control/key_source.h"

#include <QDBusConnection>
#include <QPointer>
#include <QVariantMap>
#include <QWindow>

#include <memory>
#include <thread>

class QDBusMessage;
class QSocketNotifier;

namespace zorv::ui {

// The key source of a wall window on X11. A run is a thread with its own X connection: while
// taking, an active grab of the keyboard onto the window keeps every key (system keys
// included) from the desktop; XInput2's raw key reports are the hardware's twin of each
// grabbed key; a keyboard's removal comes from XInput2's device changes, a switch to another
// virtual terminal from the server switching every keyboard off at once or from logind, and a
// session lock from logind or the screen saver (on the GUI thread, over D-Bus). A key pressed while another window is in front ends the take quietly. The thread
// wakes the GUI thread through an event descriptor; everything is told from handOn on the GUI
// thread.
class XKeySource : public KeySource {
    Q_OBJECT
public:
    struct Options {
        // Keys from XTEST devices count as a keyboard's; for test displays whose only
        // keyboard is XTEST. Otherwise such keys are typed by a program.
        bool programsAreKeyboard = false;
        // Milliseconds the capture's judgement may take before an event counts as late.
        std::uint32_t hookTimeout = 300;
        // Where logind tells of this session (locked, or left for another virtual terminal),
        // and where the desktop's screen saver speaks.
        QDBusConnection logins = QDBusConnection::systemBus();
        QDBusConnection desktop = QDBusConnection::sessionBus();
    };

    explicit XKeySource(QWindow* window);
    XKeySource(QWindow* window, Options options);
    ~XKeySource() override;

    bool start(std::uint16_t releaseUsage) override;
    void stop() override;
    QList<input::Pressed> keysDown() const override;
    QList<input::Pressed> keysSwallowed() const override;
    bool rawInUse() const override;
    bool rawWatched() const override;
    bool active() const override;
    void setTaking(bool taking) override;
    void checkHearing() override;
    Counts counts() const override;
    void handOn() override;

    struct Run;

private Q_SLOTS:
    void sessionLocked(const QDBusMessage& message);
    void sessionChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void screenSaverActive(bool active);

private:
    // Hears logind's Lock and the Active property of the session at that object path.
    void followSession(const QString& path);
    void anotherScreen();

    QPointer<QWindow> window;
    Options options;
    std::shared_ptr<Run> run;
    std::thread thread;
    struct HearingWatch {
        bool sampled = false;
        std::uint64_t heartbeat = 0;
        std::uint64_t lastCheck = 0;
        std::uint64_t silence = 0;
    } hearing;
    QList<hook::Told> telling;
    QSocketNotifier* notifier = nullptr;
};

// The key source of a wall window, as the window maker asks for it: the X11 one in an X11
// session, the window's own key events elsewhere (Wayland).
std::unique_ptr<KeySource> keySourceFor(QWindow* window);

} // namespace zorv::ui
