#pragma once

#include "ui/control/hook_procedure.h"
#include "ui/control/key_source.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace zorv::ui {

// The key source of a wall window where the desktop lets no program take the keyboard
// (Wayland): the window's own key events, judged on the GUI thread by the same procedure.
// System keys stay the desktop's, and neither the hardware's report of the keys nor a removed
// keyboard can be heard, so rawInUse and rawWatched are false and the note says so.
class WindowKeySource : public KeySource {
    Q_OBJECT
public:
    explicit WindowKeySource(QWindow* window);
    ~WindowKeySource() override;

    bool start(std::uint16_t releaseUsage) override;
    void stop() override;
    QList<input::Pressed> keysDown() const override;
    QList<input::Pressed> keysSwallowed() const override;
    bool rawInUse() const override { return false; }
    bool rawWatched() const override { return false; }
    bool active() const override;
    void setTaking(bool taking) override;
    void checkHearing() override;
    Counts counts() const override;
    void handOn() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> window;
    std::unique_ptr<hook::Procedure> procedure;
    QTimer checking;
    bool handing = false;
};

} // namespace zorv::ui
