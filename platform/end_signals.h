#pragma once

#include <QObject>

class QSocketNotifier;

namespace zorv::platform {

// The signals that ask the program to end: SIGTERM (`kill`, a service manager's stop, the
// session's end), SIGINT (a terminal's Ctrl+C) and SIGHUP (a logout, a closed terminal). The
// first one that comes is told by `asked` on the thread that made this object, on a turn of
// its event loop: the handler only writes a byte to a pipe that a notifier reads. Any signal
// of these after the first ends the process at once, by that signal, whatever the program is
// doing then (a quit that hangs cannot hold it). A signal the process was started ignoring
// (nohup, a background job) stays ignored. One per process.
class EndSignals : public QObject {
    Q_OBJECT

public:
    explicit EndSignals(QObject* parent = nullptr);
    // Puts the handlers in place before any event loop or object exists (the first moments of
    // a start): a signal that comes meanwhile waits for the EndSignals made later, which tells
    // it on its first turn; a second one still ends the process at once.
    static void catchFromNow();
    // Puts back what was in place before.
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Whether the handlers are in place; false when the system refused, or another EndSignals
    // has them.
    bool listening() const { return notifier != nullptr; }

Q_SIGNALS:
    // The first of the signals came: its number.
    void asked(int signal);

private:
    void readPipe();

    QSocketNotifier* notifier = nullptr;
};

} // namespace zorv::platform
