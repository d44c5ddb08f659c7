#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace zorv::test {

// An X client of a test on a display (an Xvnc's): a window that covers the screen's corner,
// holds the keyboard focus, and records the keys and buttons it is sent. Link "x11".
class XKeyRecorder {
public:
    XKeyRecorder();
    ~XKeyRecorder();

    // Opens the display and maps the window with the focus; false when it could not.
    bool open(const QString& display);
    // Reads the events that came; every reader below calls it first.
    void pump();
    // The text the key presses typed, Return as "\n".
    QString text();
    // Every key event as "+Name" or "-Name" with the X keysym name (Control_L, Delete, a).
    QStringList keys();
    // Button presses and releases as "+1" / "-1" at the pointer's window position: "+1@10,20".
    QStringList buttons();
    // Whether the server holds any key down now.
    bool anyKeyDown();

private:
    struct State;
    std::unique_ptr<State> x;
};

} // namespace zorv::test
