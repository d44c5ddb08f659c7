#pragma once

#include "core/bmc/console_way_in.h"
#include "core/input/keys_down.h"
#include "core/input/us_key_strokes.h"
#include "core/rfb/server_console.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>

#include <deque>
#include <memory>

class QThread;
class QTimer;

namespace zorv::core {

struct ConsoleMessage;
class ScreenReader;

// The console of a server whose management controller offers its own web KVM console: a
// WebSocket "/kvm" of binary console messages carrying block-coded video one way and USB
// keyboard and pointer reports the other. Opens on demand with a way in (a pass) that its
// asker gets from the controller, gives the console back when nobody looks, rests after
// failures, and decodes its pictures on the thread pool through a ScreenReader. Lives on the
// thread that made it (the GUI thread); its line works on a line thread of its own.
class ServerScreen : public ServerConsole {
    Q_OBJECT

public:
    using WayIn = ConsoleWayIn;
    using Reply = std::function<void(base::Result<WayIn>)>;
    using MayStillUse = std::function<bool()>;
    using AskWayIn = std::function<void(Reply, MayStillUse)>;

    // Milliseconds unless said.
    struct Limits {
        int givenBackAfter = 20000;  // no state asked this long: the console is given back
        int quietAfter = 40000;      // nothing came this long: the session ends
        int failureWaits[4] = {30000, 60000, 120000, 300000}; // rests after the 1st..4th+ failure in a row
        int noPictureWait = 600000;  // rest after "no_picture"
        int heldWait = 600000;       // rest after "console_held"
        int lineOpening = 12000;
        int timeUpAge = 60000;       // a session that showed pictures this long and timed out reopens at once
        int lineStall = 10000;
        int message60Gap = 1000;     // least gap between two messages 60
        int watchInterval = 250;     // the watchdog's and the input watch's tick
        int lineClosing = 3000;
        int statusEchoes = 8;        // console status messages of kind 1 echoed per session
        int unreadablePictures = 3;  // unreadable pictures in a row that end the session
        int sizeChangesAllowed = 3;  // size changes within a second before pictures stop
        int inputWait = 12000;       // how long an input waiter waits
        int takenElsewhereWait = 3000; // pass accepted, no keyboard this long: another session holds it
        int attachWait = 5000;       // after a pass answer of status 2, input waits this long
        int sendBacklog = 2000;      // oldest unsent bytes older than this: only releases go out
        int releaseDeadline = 4000;  // a release must be on the wire within this
        int combinationHold = 50;
        int typingHold = 4;
        int typingCheckPeriod = 25;  // strokes between two permission checks while typing
        qint64 lineRoom = 65536;     // bytes
    };

    ServerScreen(AskWayIn askWayIn, PictureTaker pictureCallback, const Limits& limits, QObject* parent = nullptr);
    ~ServerScreen() override;

    std::optional<base::Error> state() override;
    void looking() override {}
    const bmc::aspeed::Picture& pictures() const override { return shown; }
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

    // For tests: the clock every time of the screen is read from (milliseconds, rising).
    void useClock(std::function<qint64()> clock);
    // For tests: the line thread of the current session; null without one.
    QThread* lineThreadForTests() const;
    // For tests: whether the current session holds the line's incoming while its reader is behind.
    bool holdsIncomingForTests() const;

    class Session;

private:
    struct StillRequest {
        std::uint64_t number;
        std::function<void(base::Result<QByteArray>)> answer;
    };
    struct InputWaiter {
        std::function<void(base::Result<std::int64_t>)> done;
        qint64 deadline;
        std::int64_t tag;
    };
    struct TypingJob {
        std::int64_t id = 0;
        std::vector<KeyStroke> strokes;
        int hold = 0;
        std::function<bool()> allowed;
        std::function<void(base::Result<void>)> done;
        bool started = false;
        std::int64_t epoch = -1;
        std::int64_t next = 0;
        bool pressed = false;
    };

    qint64 now() const;
    // Opening, session and ending.
    void open();
    void enter(WayIn wayIn);
    void received(const QByteArray& bytes);
    void handle(const ConsoleMessage& message);
    void passAnswer(const ConsoleMessage& message);
    void closingRule(const ConsoleMessage& message);
    void consoleStatus(const ConsoleMessage& message);
    bool loseKeyboard();
    void pieceCame(const std::vector<std::uint8_t>& body);
    void lineEnded(int reason);
    void watchdogTick();
    void finish(const QString& code, const QString& message);
    void hangUp();
    void setRefusal(base::Error refusal);
    // Input.
    std::optional<base::Result<std::int64_t>> inputVerdict(const InputWaiter& waiter,
        const std::optional<base::Error>& looked);
    void addWaiter(std::function<void(base::Result<std::int64_t>)> done, std::int64_t tag);
    void pumpWaiters();
    void inputWatchTick();
    void runInputWatch(int interval);
    std::optional<base::Error> checkInput(std::int64_t epoch) const;
    bool sendMessage(const std::vector<std::uint8_t>& bytes);
    base::Result<void> sendReport(const std::vector<std::uint8_t>& bytes, std::int64_t epoch);
    std::vector<std::uint8_t> keyboardReport(const KeysDown& keys);
    std::vector<std::uint8_t> pointerReport(std::uint8_t buttons, int x, int y, int wheel);
    void noteSent();
    void lookAtSent();
    // Milliseconds the oldest bytes not gone out have waited on the console (0: none do).
    qint64 sendBacklog();
    bool releasesWaiting() const;
    void watchRelease();
    void checkReleases();
    bool letGoAll();
    void mouseMode(const std::vector<std::uint8_t>& body);
    // Typing.
    void queueJob(std::unique_ptr<TypingJob> job);
    void typingStep();
    void jobInputCame(std::int64_t id, base::Result<std::int64_t> verdict);
    void finishJob(base::Result<void> result);
    void wakeTyping();
    // Pictures.
    void takePictures();
    void keepShowing();

    AskWayIn askWayIn;
    PictureTaker pictureCallback;
    const Limits limits;
    QElapsedTimer clock;
    std::function<qint64()> testClock;
    QTimer* watchdog;
    Session* session = nullptr;
    QPointer<Session> givingBack;
    std::shared_ptr<ScreenReader> reader;
    bmc::aspeed::Picture shown;
    std::uint64_t sessionCounter = 0;
    std::vector<StillRequest> stillRequests;
    std::uint64_t stillCounter = 0;
    bool waitingForWayIn = false;
    QByteArray openingMessages;
    qint64 lastLookedAt = 0;
    bool leaving = false;
    std::optional<base::Error> lastFailure;
    qint64 reopenNotBefore = 0;
    int failuresInARow = 0;
    std::optional<bool> reconnect;
    std::int64_t inputEpoch = 0;
    base::Error inputRefusal;
    std::vector<InputWaiter> inputWaiters;
    QTimer* inputWatch;
    std::deque<std::unique_ptr<TypingJob>> typingJobs;
    std::int64_t jobCounter = 0;
    QTimer* typingTimer;
};

} // namespace zorv::core
