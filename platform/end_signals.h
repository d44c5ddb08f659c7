#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace zorv::platform {

// The signals that ask the program to end: SIGTERM (`kill`, a service manager's stop, the
// session's end), SIGINT (a terminal's Ctrl+C) and SIGHUP (a logout, a closed terminal). The
// first one that comes is told by `asked` on the thread that made this object, on a turn of
// its event loop, with who sent it: the handler only writes the signal's number and its
// sender to a pipe that a notifier reads. Any signal of these after the first ends the
// process at once, by that signal, whatever the program is doing then (a quit that hangs
// cannot hold it), after the forced end's words. A signal the process was started ignoring
// (nohup, a background job) stays ignored. One per process.
class EndSignals : public QObject {
    Q_OBJECT

public:
    // Who sent a signal, as the kernel tells it: a process and its user, or none (the kernel's
    // own, such as a terminal's hang-up).
    struct Sender {
        qint64 process = 0; // 0: no process sent it
        qint64 user = -1;
        QString name;       // the sender's program name as the signal was taken; empty: not known
    };

    explicit EndSignals(QObject* parent = nullptr);
    // Puts the handlers in place before any event loop or object exists (the first moments of
    // a start): a signal that comes meanwhile waits for the EndSignals made later, which tells
    // it on its first turn; a second one still ends the process at once.
    static void catchFromNow();
    // Run by the handler of a second signal just before it ends the process, with the
    // signal's number: it must use only async-signal-safe calls. Null takes it away. The
    // process is gone forcedEndWordsMs after the words began, whatever they still wait for
    // (a file system that hangs): then by SIGKILL.
    static void setForcedEndWords(void (*words)(int signal));
    static constexpr int forcedEndWordsMs = 500;
    // Puts back what was in place before.
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Whether the handlers are in place; false when the system refused, or another EndSignals
    // has them.
    bool listening() const { return notifier != nullptr; }

Q_SIGNALS:
    // The first of the signals came: its number and who sent it.
    void asked(int signal, zorv::platform::EndSignals::Sender sender);

private:
    void readPipe();

    QSocketNotifier* notifier = nullptr;
};

} // namespace zorv::platform
