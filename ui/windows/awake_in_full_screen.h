#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

namespace zorv::ui {

// Keeps the display and the system awake while any wall window is full screen, as a wall on
// a monitor often is, and lets them sleep again when none is. GUI thread only.
class AwakeInFullScreen : public QObject {
    Q_OBJECT
public:
    // stayAwake(true) asks the system to keep the display awake, (false) lets it sleep; it is
    // called once per change, never twice in a row with the same wish.
    explicit AwakeInFullScreen(std::function<void(bool)> stayAwake, QObject* parent = nullptr);
    // Lets the display sleep again when it was kept awake.
    ~AwakeInFullScreen() override;

    void watch(QWindow* window);
    void forget(QWindow* window);
    void lookAgain();

private:
    std::function<void(bool)> stayAwake;
    QList<QPointer<QWindow>> windows;
    bool awake = false;
};

} // namespace zorv::ui
