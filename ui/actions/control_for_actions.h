#pragma once

#include <QString>

#include <functional>

namespace zorv::ui {

// What the machine actions need of a window's console control: keys and text wait until this
// window lets go of the machine they go to, and the text form sets control aside while it is
// open. The window's MachineControl gives this face. GUI thread only.
class ControlForActions {
public:
    // The sending step: it sends, then calls its argument with whether that went well.
    using SendingStep = std::function<void(std::function<void(bool sent)> done)>;

    virtual ~ControlForActions();

    // Runs `send` at once when this window does not control the machine, or once control is
    // released; runs `releaseFailed` instead when it cannot be released.
    virtual void textAfterRelease(const QString& machine, SendingStep send, std::function<void()> releaseFailed) = 0;
    // Drops typing that has not started; with `resume`, control set aside for it is taken back.
    virtual void letGo(bool resume) = 0;
    // The text form opens for the machine: control of it is set aside, every key let go.
    virtual void afterAction(const QString& machine) = 0;
    // This window's control is on the machine: the one it shows large and takes the keyboard and
    // mouse of, whether it holds them at this moment or not.
    virtual bool controls(const QString& machine) const = 0;
    // A key may still be down on the machine this window's control is on.
    virtual bool mayBeDown() const = 0;
    // This window's control is set aside for typing.
    virtual bool parkedForTyping() const = 0;
};

} // namespace zorv::ui
