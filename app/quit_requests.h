#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace zorv::ui {

// Lets the setup program ask an installed copy to close: it connects to the quit socket in the
// user's runtime folder (only a process of this user is heard) and writes "quit" and a line
// feed; each request gets one numbered answer line on that connection: "N" (the copy agrees and
// begins to quit), "N sentence" (something must not be cut short now) or "N* sentence" (the
// request came too late, or the setup program no longer runs or waits). GUI thread only.
class QuitRequests : public QObject {
    Q_OBJECT

public:
    struct Names {
        QString socket;     // where requests are heard
        QString setupLock;  // held by a running setup program
        QString quitWanted; // held while the setup program waits for the answer
    };
    // whatStops gives the sentence of what must not be cut short (empty when nothing); quit
    // begins quitting. steadyMs is a steady clock in milliseconds (the system's when empty).
    QuitRequests(Names names, std::function<QString()> whatStops, std::function<void()> quit, qint64 lateAfterMs,
                 std::function<qint64()> steadyMs = {}, QObject* parent = nullptr);
    ~QuitRequests() override;

    // Whether requests can be heard (the name was free and the socket listens).
    bool listening() const;

private:
    void serveNext();
    void read(QLocalSocket* socket);
    void answer(QLocalSocket* socket, qint64 seenAt);
    qint64 steadyNow() const;

    Names names;
    std::function<QString()> whatStops;
    std::function<void()> quit;
    qint64 lateAfter;
    std::function<qint64()> steady;
    QElapsedTimer clock;
    QLocalServer* server = nullptr;
    int answered = 0;
    bool quitting = false;
};

} // namespace zorv::ui
