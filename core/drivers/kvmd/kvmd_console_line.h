#pragma once

#include "core/net/device_line.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <functional>
#include <optional>
#include <memory>

namespace zorv::core {

// The keyboard and mouse of a PiKVM's machine: a line of its own to kvmd's "/api/ws", opened
// for the viewer holding control and let go when control is given back. Pings every pace,
// ends when the device stays silent, sends kvmd's binary input events, and remembers what the
// device was told is down so that it can be released. Presses made before the line is open
// (and everything pressed under such a held-back modifier) are never sent. GUI thread only.
class KvmdConsoleLine : public QObject {
    Q_OBJECT

public:
    struct WayIn {
        QUrl url;                 // the device's address (scheme, host, port)
        QByteArray query;         // of the WebSocket request, without "?"
        QByteArray cookie;        // "auth_token=" and the session token
        bool knownByCertificate = false;
        QByteArray certificate;   // SHA-256 of the pinned certificate
    };

    // Milliseconds and bytes.
    struct Paces {
        int openWithin = 4500;
        int pingEvery = 1000;
        int answerWithin = 3000;  // the device may stay silent this long while open
        int outgoingWait = 250;
        int closeWithin = 2000;
        qint64 outgoingRoom = 262144;
    };

    // Opening by itself on the next turn of the event loop.
    KvmdConsoleLine(WayIn way, Paces paces, QObject* parent = nullptr);
    // A line not ended yet releases what it holds and closes on the way out, waiting for nothing.
    ~KvmdConsoleLine() override;

    // The session token the line was opened with (the cookie's text after its first "=").
    QByteArray token() const { return sessionToken; }

    void key(int usage, bool down);
    void button(int button, bool down); // 1 left, 2 right, 3 middle, 4 up, 5 down
    void pointerAt(int x, int y);       // 0..32767 each
    void pointerShifted(int dx, int dy);
    void wheel(int dx, int dy);
    // Releases every button, then every key, most recent first; they stay held back until
    // the user lets go of them.
    void releaseAll();

    // Takes the line from its owner, releases what it holds and closes it; the line lives
    // (parented to the application) until the device answered or the close time ran out,
    // then done runs once. False when keys or buttons may be left down on the machine; true
    // with the release not yet confirmed means leftDown runs later if the close is not answered.
    static bool letGo(std::unique_ptr<KvmdConsoleLine>& line, std::function<void()> leftDown,
                      std::function<void()> done);

Q_SIGNALS:
    void opened();
    // The line ended by itself (never after letGo); leftDown: keys or buttons may be down.
    void closed(const QString& code, const QString& message, bool leftDown);

private:
    enum class State { opening, open, ended };

    void letIn();
    void heard();
    void silent();
    void lineEnded(zorv::core::line::End why);
    void end(const QString& code, const QString& message);
    void stopAll();
    bool modifierHeldBack() const;
    // The shared steps of keys and buttons; nothing for an event without a kvmd form.
    void pressOrRelease(const std::optional<QByteArray>& event, int which, bool down, QList<int>& downList,
                        QList<int>& heldBack);
    void press(const QByteArray& event, int which, QList<int>& down, QList<int>& heldBack);
    void release(const QByteArray& event, int which, QList<int>& down, QList<int>& heldBack);
    bool releaseEach(QList<int>& down, QList<int>& heldBack, QByteArray (*eventOf)(int));

    DeviceLine device;
    QTimer pinger;
    QTimer answerTimer;
    QByteArray sessionToken;
    QList<int> keysDown;
    QList<int> buttonsDown;
    QList<int> keysHeldBack;
    QList<int> buttonsHeldBack;
    bool releaseUnconfirmed = false;
    State state = State::opening;
};

} // namespace zorv::core
