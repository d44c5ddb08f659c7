#pragma once

#include "core/wall/live.h"
#include "ui/actions/control_for_actions.h"
#include "ui/control/control_view.h"
#include "ui/control/key_source.h"
#include "ui/control/keys_kept.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace zorv::ui {

// A window's hold on the keyboard and mouse of the machine shown large in it: asks the
// machine's live for control, keeps it while the user works, gives it back (on request, on
// trouble, after a long idle time), and turns what the user does on this PC into what the
// machine receives. No key ever stays down on the machine after control ends. The window's
// machine actions type and press keys through it: control is given back for their time and
// taken again afterwards. GUI thread only.
class MachineControl : public QObject, public ControlForActions {
    Q_OBJECT
public:
    struct Times {
        std::uint32_t tick = 250;
        std::uint32_t pace = 17;
        std::uint32_t answerWait = 65000;
        std::uint32_t keptFor = 60000;
        std::uint32_t repeatWindow = 3000;
        std::uint32_t idleLimit = 900000;
        std::uint32_t inputWait = 1000;
        std::uint32_t confirmWait = 5000;
        std::uint32_t confirmSaid = 500;
        std::uint32_t typingWait = 3000;
    };

    using HeldKeys = std::set<std::uint16_t>;

    // The release-key rules of a control.
    struct ReleaseState {
        std::uint16_t usage = 0xE4;
        bool down = false;
        bool combined = false;
        HeldKeys keptBack;
    };
    struct Judged {
        enum Decision : std::uint32_t { Keep = 0, Send = 1, Tapped = 2, WithDelete = 3 };
        Decision decision = Keep;
        std::uint16_t usage = 0;
        bool down = false;
    };
    static bool modifierHeld(const HeldKeys& keys);
    static bool noteKey(HeldKeys& keys, std::uint16_t usage, bool down);
    static Judged judgeKey(ReleaseState& state, std::uint16_t usage, bool down, bool repeat);

    struct Queued {
        int kind = 0; // 0 button pressed, 1 button let go, 2 wheel, 3 relative movement
        int button = 0;
        int vertical = 0;
        int horizontal = 0;
        QPoint position;
        std::uint64_t stamp = 0;
        int keysBefore = 0;
        std::int64_t queuedAt = 0;
    };

    using Completion = std::function<void(bool ok)>;
    using Typing = std::function<void(Completion)>;
    using Refusal = std::function<void()>;

    // kept null: the controller makes a KeysKept of its own (keptFor). clock: milliseconds of a
    // monotonic clock; none: one of the controller's own.
    MachineControl(ControlView& view, KeySource& keys, KeysKept* kept, Times times, QObject* parent = nullptr,
                   std::function<std::int64_t()> clock = {});
    ~MachineControl() override;

    void follow(core::Live* live, const QString& machine);
    void endWith(const QString& reason);
    void setPossible(bool possible);
    void setTakeoverAllowed(bool allowed);
    void setTextAllowed(bool allowed);
    void setWindowInFront(bool inFront);
    void letGo(bool resume) override;
    void afterAction(const QString& machine) override;
    void textAfterRelease(const QString& machine, Typing typing, Refusal refusal) override;
    // The machine is the one this window shows large and takes the keyboard and mouse of.
    bool controls(const QString& machine) const override;
    bool mayBeDown() const override;
    bool parkedForTyping() const override;

private:
    struct Confirmation {
        bool askMayAnswer = false;
        std::int64_t deadline = 0;
    };

    std::int64_t now() const;
    bool ready() const;
    bool canTakeOver() const;
    bool asksStand(const QPointer<core::Live>& asked, std::uint64_t generationAsked, const QString& holder,
                   const core::Live::Owner& owner) const;
    void requestControl(const QString& holder);
    void controlAnswered(bool on, const QString& code, const QString& message);
    void answerSettled(bool on, const QString& code, const QString& message);
    void beginControl();
    void tell(const QString& reason, bool clickAgain = false, bool refused = false, bool keepClaim = false);
    void show();
    void expectConfirmation(bool askMayAnswer, std::int64_t remaining);
    void rearmConfirmations();
    void dropExpired();
    void dropTakeoverQuestion();
    void healthTick();
    void lostHearing(KeySource::Lost why);
    void keptChanged();
    void stopListeningIfIdle();
    QString noteText() const;
    QString problemText() const;

    // Keys, pointer and typing.
    void keyChanged(input::Pressed key, bool down, bool swallowed, quint64 number);
    void passKey(std::uint16_t usage, bool down, bool isL);
    void sendKey(std::uint16_t usage, bool down);
    void sendHeldBackWindowsKey();
    void nothingIsDown();
    void programTyped();
    void sendCtrlAltDel();
    void keysTapped(const QList<int>& usages);
    void resetInput();
    void localInputAsked(bool local);
    void keepBackKeysDown();
    void pointerMoved(double x, double y);
    void sendPointer();
    void pointerTo(std::optional<QPoint> position);
    void pointerShifted(int dx, int dy);
    void sendShift();
    void shiftInSteps(int dx, int dy);
    void captureBegan();
    void captureEnded();
    void relativeAsked(bool value);
    void applyPointerMode();
    void buttonChanged(int number, bool down);
    void buttonDown(int number, std::optional<QPoint> position);
    void buttonUp(int number, std::optional<QPoint> position);
    void wheelTurned(int angleX, int angleY);
    void sendWheel(int vertical, int horizontal, std::optional<QPoint> position);
    bool inputMustWait() const;
    void queueInput(Queued record);
    void drainInput();
    bool modifierKeptBack() const;
    void startText();
    void typingAnswered(bool on, const QString& code, const QString& message);

    ControlView& view;
    KeySource& keys;
    KeysKept* kept;
    bool ownsKept = false;
    Times times;
    std::function<std::int64_t()> clock;
    QElapsedTimer elapsed;

    QPointer<core::Live> live;
    QString machine;
    std::uint64_t followGeneration = 0;
    QList<QMetaObject::Connection> liveConnections;

    bool possible = false;
    bool takeoverAllowed = false;
    bool textAllowed = true;
    bool inFront = false;
    bool asking = false;
    bool askWasTakeover = false;
    bool on = false;
    int unanswered = 0;
    std::optional<core::Live::Owner> pendingTakeover;
    QList<Confirmation> confirmations;
    bool parked = false;
    bool leftDown = false;
    bool typedByAProgram = false;
    bool listening = false;
    bool keptPaused = false;
    bool dying = false;
    bool rawInUse = false;
    bool rawWatched = true;
    bool confirmSaidShown = false;
    QString reason;
    bool clickAgain = false;
    std::uint64_t generation = 0;
    std::int64_t lastActivity = 0;
    QSize pictureSize;

    std::optional<ReleaseState> releaseState;
    std::optional<HeldKeys> downOnMachine;
    HeldKeys pressed;
    HeldKeys keptBack;
    std::map<std::uint16_t, std::int64_t> heldAtGiveBack;
    std::optional<std::uint16_t> heldBackWindowsKey;
    std::set<int> buttonsDown;
    bool localInput = false;

    bool relative = false;
    bool captureActive = false;
    bool pointerInside = false;
    std::optional<QPoint> latest;
    std::optional<QPoint> lastSent;
    std::optional<QPoint> waiting;
    QPoint shiftSum;
    QPoint wheelSum;
    QList<Queued> queue;

    bool typingPending = false;
    bool typingStarted = false;
    bool retakeAfterTyping = false;
    std::uint64_t typingGeneration = 0;
    Typing typing;
    Refusal refusal;

    QTimer tickTimer;
    QTimer paceTimer;
    QTimer answerTimer;
    QTimer confirmSaidTimer;
    QTimer deadlineTimer;
    QTimer typingTimer;
};

} // namespace zorv::ui
