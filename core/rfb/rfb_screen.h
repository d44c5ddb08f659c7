#pragma once

#include "base/wiped_bytes.h"
#include "base/wiped_text.h"
#include "core/rfb/rfb_keys.h"
#include "core/rfb/server_console.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <deque>
#include <memory>
#include <vector>

class QTimer;

namespace zorv::core {

// The console of a machine whose console speaks RFB: a VNC server (plain TCP or TLS from the
// first byte), a Proxmox guest's console or an OpenBMC controller's (RFB inside a WebSocket).
// Opens on demand with a way in that its owner's asker gives, one Session per connection with
// its DeviceLine and RfbReader (which decodes on the global thread pool), asks for pictures at
// its own pace, gives itself back when nobody looks, rests after failures and words them.
// Lives on the thread that made it (the GUI thread); its lines work on line threads of their own.
class RfbScreen : public ServerConsole {
    Q_OBJECT

public:
    // Milliseconds unless said; the defaults are those of a console without a name.
    struct Limits {
        int givenBackAfter = 60000;   // no state, peek or input this long: given back
        int lineOpening = 12000;      // the line's opening time-out
        int handshakeTimeout = 20000; // from the line's opening to the end of the RFB handshake
        int picturePace = 1000;       // from an answered update to the next request
        int lookedPace = 40;          // that wait while a viewer looks closely
        int lookedWindow = 2500;      // how long a looking call counts
        int probeAfter = 8000;        // unheld time a request may stay unanswered before a 1x1 probe
        int probeAnswer = 5000;       // unheld time for the probe's answer: the server must answer it
        int answerTimeout = 60000;    // unheld time for a whole message
        int readTimeout = 60000;      // incoming held this long without a reader turn: the session ends
        int messageGap = 8000;        // unheld silence allowed inside a half-read message
        int failureWaits[4] = {30000, 60000, 120000, 300000}; // rests after the 1st..4th+ failure in a row
        int sessionLasted = 30000;    // a session this old with an answered update is no failure (but time-outs)
        int watchInterval = 250;      // the watchdog's and the waiters' tick
        int lineClosing = 1000;       // the line's closing wait
        int settleDelay = 1500;       // after the handshake, before whenOpen answers
        int inputWait = 10000;        // how long a whenOpen caller waits
        int typingBatch = 32;         // key events sent in one typing step
        int typingPause = 2;          // between two typing steps
        qint64 largestMessage = 1048576;
        qint64 readBacklog = 8388608; // bytes waiting at the reader above which incoming is held
        qint64 lineRoom = 65536;      // the line's outgoing room
        int cpuRate = 500;            // the client's CPU credit per second
        int cpuCap = 1000;            // the most CPU credit it saves
        int idlePace = 0;             // between requests when nobody wanted the console for idleAfter (0: none)
        int idleAfter = 30000;
        bool usLayout = true;         // typing as US key strokes; else as the characters' keysyms
        QString name;                 // "the VNC server"; empty: worded as "the server's console"
    };

    // One way in for one session, made by the owner and moved into the screen.
    struct WayIn {
        QUrl url;                     // https/wss: TLS; vncs: TLS plain bytes, vnc: plain (port 5900 unless given)
        bool knownByCertificate = false;
        QByteArray certificate;       // SHA-256 of the pinned certificate
        QByteArray authToken;         // "X-Auth-Token" value, or empty
        QByteArray path = "/kvm/0";   // the WebSocket request path
        bool plainBytes = false;      // RFB straight over TCP or TLS, no WebSocket
        base::WipedBytes authorization; // "Authorization" value, or empty
        bool requestLentWhole = false;  // see line::Road: the device takes heads of 8 KiB
        QByteArray subprotocol;       // asked WebSocket subprotocol, or empty
        bool hasPassword = false;     // offer VNC Authentication besides None
        base::WipedText password;
        // Asked once the password's answer is made, before it goes out; an error ends the session.
        std::function<base::Result<void>()> beforePassword;
        // Called when the session made from this way in is over (or the way in came too late).
        std::function<void()> givenBack;
    };

    using Answer = std::function<void(base::Result<WayIn>)>;
    using StillWanted = std::function<bool()>;
    using AskWayIn = std::function<void(Answer, StillWanted)>;

    RfbScreen(AskWayIn askWayIn, PictureTaker pictureCallback, Limits limits, QObject* parent = nullptr);
    ~RfbScreen() override;

    std::optional<base::Error> state() override;
    void looking() override;
    const bmc::aspeed::Picture& pictures() const override;
    std::span<const QByteArray> packedChanges() const override { return handing; }
    void watch(int width, std::function<void(base::Result<QByteArray>)> answer) override;
    void leave() override;
    void whenOpen(std::function<void(base::Result<std::int64_t>)> answer) override;
    base::Result<void> sendKeys(const KeysDown& keys, std::int64_t epoch) override;
    base::Result<void> sendPointer(std::uint8_t buttons, int x, int y, int wheel, std::int64_t epoch) override;
    std::optional<base::Error> trouble(std::int64_t epoch) const override;
    void press(const QString& combination, std::function<bool()> allowed,
        std::function<void(base::Result<void>)> done) override;
    void type(const QString& text, std::function<bool()> allowed, std::function<void(base::Result<void>)> done,
        bool enter) override;
    void stopTyping() override;

    // What the owners read.
    bool isOpen() const;
    // Milliseconds since the handshake; -1 when not open.
    qint64 openFor() const;
    int width() const;
    int height() const;
    QString devozidName() const;
    // The RFB minor version (3, 7 or 8) while open, else 0.
    int version() const;
    // The failure the screen rests after, while nothing is open or opening and the rest lasts.
    std::optional<base::Error> restingTrouble() const;
    // The failure the last session ended with, while the screen tries again and no session
    // has opened since (the rest over); empty once one opens, or after a give-back.
    std::optional<base::Error> troubleWhileTrying() const;
    // As state, but not as a viewer: it neither keeps the session nor asks pictures sooner.
    std::optional<base::Error> peek();
    // Ends the rest after a stored failure now.
    void retryNow();
    // How the last session ended: 0 no session was there, 1 the line never let the screen in,
    // 2 the far end ended the connection without a WebSocket close message, 3 anything else.
    int lastEnd() const { return lastEnding; }
    // Whether the far end ended the last session (its connection ended, or it closed it), as
    // opposed to this program: a time-out, a limit, bytes that did not go out, a give-back.
    bool endedByFarEnd() const { return farEnded; }
    // The owner's rest after a failure (code, whether the session lasted, ms since its
    // handshake or -1); empty: the limits' failure waits.
    std::function<qint64(const QString& code, bool sessionLasted, qint64 sinceHandshake)> retryDelay;

    // For tests: the clock every time of the screen is read from (milliseconds, rising).
    void useClock(std::function<qint64()> clock);

    class Session;

Q_SIGNALS:
    // The handshake of the current session has ended (before its input epoch is drawn).
    void handshakeOver();
    // The session line's certificate as the server showed it.
    void certificateShown(const QByteArray& der);

private:
    struct Watcher {
        std::int64_t number;
        std::function<void(base::Result<QByteArray>)> answer;
    };
    struct Waiter {
        std::function<void(base::Result<std::int64_t>)> answer;
        qint64 deadline;
        std::int64_t tag; // 0: whenOpen; else the typing job's id
    };
    struct TypingJob {
        std::int64_t id = 0;
        std::vector<rfb::KeyEvent> events;
        std::function<bool()> allowed;
        std::function<void(base::Result<void>)> done;
        bool started = false;
        std::int64_t epoch = -1;
        std::size_t next = 0;
    };

    qint64 now() const;
    // Opening, session and reading (rfb_screen.cpp).
    std::optional<base::Error> stateFor(bool viewer);
    QString progressText() const;
    void open();
    void entered(WayIn wayIn);
    void received(const QByteArray& bytes);
    void takenOnLine();
    void readerTurn();
    // The reader's packed changes, painted onto the picture only once somebody looks at it.
    void keepPacked(const std::vector<QByteArray>& packed);
    void forgetPicture();
    qint64 requestDelay() const;
    void askUpdate();
    void requestUpdate();
    void pauseOver();
    void holdIncoming();
    void releaseIncoming();
    // Milliseconds so far in which the session's incoming bytes waited on this program.
    qint64 unreadNow() const;
    void noteUnread(Session& session);
    void finish(const QString& code, const QString& message);
    void finish(const base::Error& error) { finish(error.codeText(), error.messageText()); }
    void hangUp();
    void addWaiter(std::function<void(base::Result<std::int64_t>)> answer, std::int64_t tag);
    void answerWaiters();
    void waiterTick();
    // Watchdog, sending and the line's end (rfb_screen_watchdog.cpp).
    void watchdogTick();
    qint64 silentFor(qint64 since, qint64 unreadThen) const;
    QString sentence(const char* generic, const char* tail) const;
    bool send(const QByteArray& bytes);
    void lineEnded(int reason);
    void endWithLineReason(int reason);
    // Keys, pointer and typing (rfb_screen_input.cpp).
    void releaseHeld(Session& session);
    void refuseSoon(std::function<void(base::Result<void>)> done, base::Error error);
    void queueJob(std::unique_ptr<TypingJob> job);
    void typingStep();
    void finishJob(base::Result<void> result);
    std::unique_ptr<TypingJob> makeJob(std::function<bool()> allowed, std::function<void(base::Result<void>)> done);

    AskWayIn askWayIn;
    PictureTaker pictureCallback;
    Limits limits;
    QElapsedTimer clock;
    std::function<qint64()> testClock;

    Session* session = nullptr;
    QPointer<Session> givingBack;
    // The picture as last painted, its size always the newest; the packed changes since, not
    // painted yet; whether they were too many to keep, so that the picture is the reader's
    // to copy anew; the changes of the picture callback under way.
    mutable bmc::aspeed::Picture picture;
    mutable std::vector<QByteArray> unpainted;
    mutable qint64 unpaintedBytes = 0;
    mutable bool pictureStale = false;
    std::span<const QByteArray> handing;
    std::vector<Watcher> watchers;
    std::int64_t watcherCounter = 0;
    bool opening = false;
    bool left = false;
    qint64 lastWanted = 0;
    qint64 lastPeek = -1;
    qint64 lookedAt = -1;
    int lastEnding = 0;
    bool farEnded = false;
    std::optional<int> lastReason;
    std::optional<base::Error> restTrouble;
    bool openedSinceTrouble = true;
    qint64 restUntil = 0;
    int failuresInRow = 0;
    base::Error endError;
    std::vector<Waiter> waiters;

    QTimer* watchdog;
    QTimer* pictureTimer;
    QTimer* pauseTimer;
    QTimer* waiterTimer;
    QTimer* typingTimer;
    std::deque<std::unique_ptr<TypingJob>> typingJobs;
    std::int64_t jobCounter = 0;
};

} // namespace zorv::core
