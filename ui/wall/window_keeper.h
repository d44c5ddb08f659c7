#pragma once

#include "core/store/wall_window.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <optional>


namespace zorv::core {
class WindowSlot;
}

namespace zorv::ui {

// Keeps where one wall window stands: its last windowed place and whether it was maximized
// or full screen, written into the window's saved record once the window has been still for
// a moment and when it closes, and put back on the screens that exist now. A place whose
// title strip would lie off every screen is not used.
class WindowKeeper : public QObject {
    Q_OBJECT
public:
    // The usable area of every screen, in the system's order.
    using Screens = std::function<QList<QRect>()>;

    // window and slot are not owned and outlive the keeper. screens: empty asks the system
    // (each screen less its task bars). delayMs: the stillness before a change is written.
    WindowKeeper(QWindow* window, core::WindowSlot& slot, Screens screens, int delayMs, QObject* parent = nullptr);
    ~WindowKeeper() override;

    // Shows the window the first time, in its kept state: full screen (with the window's
    // property "wasMaximized" set to the kept maximized flag), maximized, or normal.
    void show();
    // Writes the kept place into the window's saved record now.
    void remember();
    // Puts the window at a workspace's place, or on the first screen when that is absent or
    // fits no screen.
    void place(const std::optional<core::WallWindow::Place>& where);

    // Makes the window visible and not minimized, raises it and asks for its activation.
    static void bringToFront(QWindow* window);

    // Whether a place's top strip meets some screen at least 120 by 24 pixels.
    static bool fits(const core::WallWindow::Place& where, const QList<QRect>& screens);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QRect> usable() const;
    void hold(const core::WallWindow::Place& where);
    void stateChanged();
    void showKept();

    QPointer<QWindow> window;
    core::WindowSlot& slot;
    Screens screens;
    core::WallWindow::Place held;
    bool holding = false;
    QTimer timer;
};

} // namespace zorv::ui
