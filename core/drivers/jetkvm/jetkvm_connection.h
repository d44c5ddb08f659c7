#pragma once

#include "base/result.h"
#include "core/json/json_value.h"
#include "core/rtc/rtc_offer.h"
#include "core/wall/driver_paces.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class DeviceLine;
class JetKvmDevice;
struct JetKvmKept;

// One WebRTC connection with one JetKVM: set up over the device's signalling line, it receives
// the JetKVM's H.264 video, asks it questions as JSON-RPC on the data channel "rpc" and sends
// keys and pointer on the binary channel "hidrpc" (or as JSON-RPC calls where the JetKVM has no
// such channel). It ends once, with a reason (`ended`), and is never reused; its owner gives it
// up only through letGo, which lets go of what it holds pressed before it goes. GUI thread only.
class JetKvmConnection : public QObject {
    Q_OBJECT
    friend struct JetKvmConnectionProbe; // the tests' look inside

public:
    enum class Road { Undecided = 0, HidRpc = 1, JsonRpc = 2 };

    // One HID report: 0 keyboard, 1 absolute pointer, 2 relative pointer, 3 wheel.
    struct Report {
        int kind = 0;
        int modifier = 0;
        QList<int> keys;
        int x = 0;
        int y = 0;
        int buttons = 0;
    };

    // A keyboard state.
    struct Keys {
        int modifier = 0;
        QList<int> keys;
    };

    using Answer = std::function<void(base::Result<json::Value>)>;
    using Confirmed = std::function<void(std::optional<base::Error>)>;

    JetKvmConnection(JetKvmDevice* device, quint64 serial, const JetKvmPace& paces,
                     std::shared_ptr<JetKvmKept> kept, QObject* parent = nullptr);
    ~JetKvmConnection() override;

    // Begins the set-up once.
    void start();
    // Takes the connection over: lets go of what it holds, lets it drain and deletes it. Emits
    // nothing more.
    static void letGo(std::unique_ptr<JetKvmConnection> connection);
    // At quit: waits at most that long for the connections being let go of.
    static void waitForLetGo(int milliseconds);
    // Ends this connection so that its owner makes a new one.
    void makeAnew(const QString& reason);

    // One JSON-RPC call; the answer comes later, once.
    void ask(const QString& method, const QJsonObject& params, Answer answer, int timeoutMs = 0);
    // The keyboard layout the JetKVM's machine is set to, asked once per connection and kept;
    // the answer comes later, once. An error is passed on and nothing is kept.
    void keyboardLayout(std::function<void(base::Result<QString>)> answer);
    // Calls `then` once the condition holds, the connection ended or the limit passed; never
    // when the connection is gone first.
    void waitFor(std::function<bool()> condition, int limitMs, std::function<void()> then);

    // Keys and pointer.
    std::optional<base::Error> sendReport(const Report& report, quint64 grant, bool mayMerge, bool releasing);
    std::optional<base::Error> sendKeysOverHid(const Keys& keys, Confirmed confirmed);
    // A keyboard state as a JSON-RPC "keyboardReport" call, held as the keys the JetKVM may hold
    // until an empty one is answered.
    void sendKeysOverRpc(const Keys& keys, int timeoutMs, Answer answer);
    // Reports of a live view are still queued or awaiting their answer.
    bool liveKeysPending() const { return !reportQueue.empty() || reportInFlight; }
    int releaseHeld(bool withKeys);
    void releaseUnlessTaken();
    bool canCarryInput() const;
    base::Error whyNotReady() const;

    // Pictures.
    void askKeyFrame();
    WebRtcOffer::Counts counts() const;
    // Pictures of the video that could not be shown, over every peer connection this made.
    quint64 picturesLost() const;
    // What came of the pictures that could not be shown, over every peer connection.
    BrokenPictures brokenPictures() const;

    // What the viewer and the live read.
    quint64 serial() const { return number; }
    bool rpcIsOpen() const { return rpcOpen; }
    bool isTaken() const { return taken; }
    bool isClosed() const { return closed; }
    bool areKeysReady() const { return keysReady; }
    Road keyRoad() const { return road; }
    QString renewal() const { return renewReason; }
    // The JetKVM took this session on (its answer came) and never told it anything unasked on
    // its "rpc": had it given the session to another's meanwhile, its word of that was lost (it
    // writes it only on an "rpc" it has), so an end without that word tells neither a taking nor
    // a plain drop.
    bool endedUntold() const;
    std::optional<bool> videoIsReady() const { return videoReady; }
    int width() const { return videoWidth; }
    int height() const { return videoHeight; }
    qint64 readySince() const { return videoReadySince; }
    int videoEventCount() const { return videoEvents; }
    std::optional<QString> usb() const { return usbState; }
    bool typing = false; // set by typing: the key road does not switch meanwhile

    static base::Error takenError();

Q_SIGNALS:
    void offerWent();
    void opened();
    void pictureCame(const QByteArray& annexB, bool key, qint64 arrivedUs);
    void videoSaid();
    void takenByAnother();
    void keysReadied();
    void ended(const QString& code, const QString& message);

private:
    struct Owed {
        Answer answer;
        bool reportCall = false;
        bool pointerCall = false;   // a report call of a pointer method whose answer has not come
        std::optional<Report> held; // the report call's held copy: what it leaves pressed
        qint64 id = 0;
        quint64 sizeDrops = 0;
    };
    // A report of a live viewer waiting for its turn on the JSON-RPC road.
    struct QueuedReport {
        Report report;
        quint64 grant = 0;      // the control grant of the viewer that sent it
        bool mayMerge = false;  // it may be merged into an earlier queued report
        bool releasing = false; // it lets go: an absolute one goes at the last position sent
    };
    struct Waiting {
        std::function<bool()> condition;
        std::function<void()> then;
        QElapsedTimer clock;
        int limit = 0;
    };

    // Set-up.
    void lineCame(base::Result<DeviceLine*> got);
    void sendOffer(const QByteArray& sdp);
    void signalCame(const QByteArray& text);
    void channelOpened(int channel);
    void channelClosed(int channel);
    void peerFailed();
    void checkVideo();
    // The session stopped carrying anything: its "rpc" channel closed, its peer failed, or its
    // pictures and packets stopped. It ends with `code` and `message`, as any drop: a JetKVM tells
    // a session it gives to another's with "otherSessionConnected" on its "rpc", and nothing else
    // tells a taking (a path that loses what goes over UDP while the signalling line holds looks
    // the same as a session closed for another's whose word was lost).
    void sessionEnded(const QString& code, const QString& message);
    void note(const char* event);
    static qint64 nowUs();
    // The keep-alive's time: the paces' clock where one is given, as the viewer's, else the steady clock.
    qint64 keyClockUs() const { return paces.clock ? paces.clock() * 1000 : nowUs(); }

    // Life.
    void end(const QString& code, const QString& message);
    void shutDown();
    void closeAfterLettingGo(std::function<void()> then);
    void letGoAndWait(std::function<void()> then);
    void post(Answer answer, base::Result<json::Value> result);

    // JSON-RPC.
    // True when the call went out; otherwise its answer is the failure, posted.
    bool sendCall(std::shared_ptr<Owed> owed, const QString& method, const QJsonObject& params, int timeoutMs);
    void rpcCame(const QByteArray& text, qint64 arrivedUs);
    void eventCame(const QString& method, const std::optional<json::Value>& params, qint64 arrivedUs);
    void timedOut(qint64 id);

    // The key road.
    void hidCame(const QByteArray& bytes);
    void startHandshake();
    void resendHandshake();
    void decide(Road chosen);
    void lateHandshake();
    void hidClosed();
    void settleOwed(std::function<void()> then);
    void settleOverRpc(std::shared_ptr<QList<std::pair<QString, QJsonObject>>> calls, std::function<void()> then);
    std::optional<base::Error> sendReportOverHid(const Report& report);
    std::optional<base::Error> sendKeyChanges(int modifier, const QList<int>& keys);
    std::optional<base::Error> sendOnHid(const QByteArray& bytes);
    void keepAlive();
    void keysDownCame(int modifier, QList<int> keys);
    void stepAside();
    void failConfirmations(const base::Error& error);
    void noteReleaseOwed();
    bool idleForSwitch() const;
    // The JSON-RPC road of reports: queued and merged, one call at a time, in order; every
    // press whose call failed or was answered late is followed by a release.
    void queueReport(const QueuedReport& entry);
    void sayInTurn();
    void callReport(const QString& method, const QJsonObject& params, int timeoutMs, std::optional<Report> held,
                    Answer answer);
    void sendRelease(const Report& report);
    void reportCallEnded(Owed& entry, bool answered, bool whileTaken);
    void lateAnswerCame(qint64 id);
    void releaseInFlight();
    std::optional<Report> otherKindRelease(const Report& report) const;
    static std::pair<QString, QJsonObject> callOf(const Report& report);

    QPointer<JetKvmDevice> device;
    quint64 number = 0;
    JetKvmPace paces;
    std::shared_ptr<JetKvmKept> kept;
    QPointer<DeviceLine> line;
    WebRtcOffer* peer = nullptr;
    quint64 lostBefore = 0;  // pictures lost on the peer connections let go before this one
    BrokenPictures brokenBefore;
    // The take-over check saw "otherSessionConnected" (set on the WebRTC library's thread).
    std::shared_ptr<std::atomic<bool>> takenSeen = std::make_shared<std::atomic<bool>>(false);
    QHash<qint64, std::shared_ptr<Owed>> owed;
    QList<QByteArray> earlyCandidates;
    qint64 nextId = 0;
    QTimer videoCheck;
    QTimer openTimer;
    QTimer answerTimer;
    std::optional<bool> videoReady;
    int videoWidth = 0;
    int videoHeight = 0;
    double videoFps = 0;
    qint64 videoReadySince = 0;
    std::optional<QString> usbState;
    QString appVersion;
    std::optional<QString> layoutCache;
    qint64 startedAt = 0;
    qint64 openedAt = 0;
    int videoEvents = 0;
    bool started = false;
    bool answerTaken = false;
    bool rpcOpen = false;
    // When the JetKVM first told this session something unasked on its "rpc" (nowUs), 0 before.
    // It writes its unasked words (its states as "rpc" opens, and as they change) to the session
    // it holds, so from then on it held this one with that channel, and would tell a taking on
    // it; an answer tells nothing of that (a session given to another's still answers its calls).
    qint64 eventHeardAt = 0;
    bool firstPictureSeen = false;
    bool taken = false;
    bool closed = false;
    bool lettingGo = false;
    QString renewReason;
    bool restartAsked = false;

    // The key road.
    Road road = Road::Undecided;
    bool keysReady = false;
    bool hidOpen = false;
    bool handshakeSent = false;
    bool handshakeAnswered = false;
    bool hidRefused = false;
    int lateTries = 0;
    int heldModifier = 0;
    QList<int> heldKeys;
    bool pointerSent = false;
    int lastX = 0;
    int lastY = 0;
    int absButtons = 0;
    int relButtons = 0;
    QList<int> keepAliveKeys;
    qint64 keepAliveDue = 0;
    QList<std::pair<Keys, Confirmed>> confirmations;
    bool releaseSent = false;
    QTimer handshakeResendTimer;
    QTimer handshakeLimitTimer;
    QTimer hidOpenWait;
    QTimer lateHandshakeTimer;
    QTimer keepAliveTimer;
    std::deque<QueuedReport> reportQueue;
    bool reportInFlight = false;                    // a queued report's call awaits its answer
    QSet<qint64> reportCallIds;                     // report and release calls not answered yet
    QHash<qint64, Report> heldById;                 // the held copy of each report call in flight
    std::deque<std::pair<qint64, Report>> lateReleases; // report calls that ended unanswered
    int pointerCalls = 0;
};

} // namespace zorv::core
