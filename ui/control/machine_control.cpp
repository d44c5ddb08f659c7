#include "ui/control/machine_control.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

namespace zorv::ui {

namespace {

QString words(const char* text)
{
    return QCoreApplication::translate("Control", text);
}

QString joined(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + QLatin1Char(' ') + b;
}

QString modifierNames(const std::vector<std::uint16_t>& usages)
{
    static const char* const names[] = {"Left Ctrl",  "Left Shift",  "Left Alt",  "Left Windows key",
                                        "Right Ctrl", "Right Shift", "Right Alt", "Right Windows key"};
    QStringList list;
    for (std::uint16_t usage : usages) {
        if (usage >= 224 && usage <= 231)
            list.append(words(names[usage - 224]));
    }
    return list.join(QStringLiteral(", "));
}

QString lostSentence(KeySource::Lost why)
{
    switch (why) {
    case KeySource::Lost::AnotherDevozid:
        return words("The system showed a screen of its own (the lock screen, the screen saver, or another "
                     "session). Keyboard and mouse were given back, and every key on the machine was let go.");
    case KeySource::Lost::NotToldOfKeys:
        return words("Zorv was handed a key that the system did not report from the keyboard. The system may no "
                     "longer be reporting the keyboard to Zorv, or a key remapper, a macro tool or a key helper of "
                     "the system (Sticky, Slow or Mouse Keys) made or changed the key. Keyboard and mouse were given "
                     "back, and every key on the machine was let go. If it happens again, close such a program or "
                     "switch the helper off.");
    case KeySource::Lost::ToldDifferently:
        return words("The system saw one key on the keyboard, and Zorv was handed another. A remapped key, a "
                     "program that changes keys or a key helper of the system (Sticky, Slow or Mouse Keys) may be "
                     "why. Keyboard and mouse were given back, and every key on the machine was let go. If it "
                     "happens again, close that program or switch the helper off.");
    case KeySource::Lost::KeysOfWindows:
        return words("The system itself acts on the keys that were pressed, whoever they were meant for: the "
                     "Windows key with L locks this PC, and Ctrl+Alt+Del brings the system's own screen. Keyboard "
                     "and mouse were given back, and every key on the machine was let go.");
    case KeySource::Lost::NotLooking:
        return words("Zorv stopped looking at the keys of this PC. Keyboard and mouse were given back, and every "
                     "key on the machine was let go.");
    case KeySource::Lost::AKeyboardWent:
        return words("The system reported that a keyboard was taken away from this PC: unplugged, or switched to "
                     "another computer (it counts some mice, headsets and docks as keyboards). A key that was held "
                     "on it would have stayed down on the machine, so keyboard and mouse were given back, and every "
                     "key on the machine was let go.");
    case KeySource::Lost::BeganToTell:
        return words("The system began to report this PC's keyboard to Zorv only after keyboard and mouse were "
                     "taken (a keyboard may have been plugged in), and a key from that first moment could not be "
                     "checked. Keyboard and mouse were given back, and every key on the machine was let go.");
    case KeySource::Lost::NotHandedKeys:
    default:
        return words("The system saw a key on the keyboard that Zorv was not handed. The system may have stopped "
                     "handing it keys, or a key remapper, a launcher or a key helper of the system (Sticky, Slow or "
                     "Mouse Keys) held the key back. Keyboard and mouse were given back, and every key on the "
                     "machine was let go. If it happens again, close that program or switch the helper off.");
    }
}

} // namespace

MachineControl::MachineControl(ControlView& view, KeySource& keys, KeysKept* kept, Times times, QObject* parent,
                               std::function<std::int64_t()> clock)
    : QObject(parent)
    , view(view)
    , keys(keys)
    , kept(kept)
    , times(times)
    , clock(std::move(clock))
{
    elapsed.start();
    if (!this->kept) {
        this->kept = new KeysKept(int(times.keptFor), this);
        ownsKept = true;
    }
    tickTimer.setInterval(int(times.tick));
    paceTimer.setSingleShot(true);
    paceTimer.setTimerType(Qt::PreciseTimer);
    paceTimer.setInterval(int(times.pace));
    answerTimer.setSingleShot(true);
    answerTimer.setTimerType(Qt::PreciseTimer);
    answerTimer.setInterval(int(times.answerWait));
    confirmSaidTimer.setSingleShot(true);
    confirmSaidTimer.setTimerType(Qt::PreciseTimer);
    confirmSaidTimer.setInterval(int(times.confirmSaid));
    deadlineTimer.setSingleShot(true);
    deadlineTimer.setTimerType(Qt::PreciseTimer);
    typingTimer.setSingleShot(true);
    typingTimer.setInterval(int(times.typingWait));

    connect(&tickTimer, &QTimer::timeout, this, &MachineControl::healthTick);
    connect(&paceTimer, &QTimer::timeout, this, &MachineControl::sendPointer);
    connect(&answerTimer, &QTimer::timeout, this, [this] {
        if (!asking)
            return;
        tell(words("The machine did not answer when its keyboard and mouse were asked for."));
        unanswered = 1;
    });
    connect(&confirmSaidTimer, &QTimer::timeout, this, [this] {
        confirmSaidShown = !confirmations.isEmpty();
        show();
    });
    connect(&deadlineTimer, &QTimer::timeout, this, [this] {
        dropExpired();
        rearmConfirmations();
        show();
    });
    connect(&typingTimer, &QTimer::timeout, this, [this] { letGo(false); });

    connect(&view, &ControlView::takeAsked, this, [this] {
        dropTakeoverQuestion();
        requestControl(QString());
    });
    connect(&view, &ControlView::takeoverAsked, this, [this] {
        if (canTakeOver() && !pendingTakeover) {
            pendingTakeover = live->controlOwner();
            show();
        }
    });
    connect(&view, &ControlView::takeoverAnswered, this, [this](bool yes) {
        const std::optional<core::Live::Owner> asked = std::exchange(pendingTakeover, std::nullopt);
        show();
        if (!yes || !asked || !canTakeOver() || !(live->controlOwner() == *asked))
            return;
        requestControl(asked->id);
    });
    connect(&view, &ControlView::giveBackAsked, this, [this] {
        dropTakeoverQuestion();
        letGo(false);
        tell(QString());
    });
    connect(&view, &ControlView::ctrlAltDelAsked, this, &MachineControl::sendCtrlAltDel);
    connect(&view, &ControlView::localInputAsked, this, &MachineControl::localInputAsked);
    connect(&view, &ControlView::keysTapped, this, &MachineControl::keysTapped);
    connect(&view, &ControlView::wentOnSaid, this, [this](bool byAKey) {
        if (!asking)
            return;
        tell(byAKey ? words("A key was pressed before the machine answered, so keyboard and mouse were not taken.")
                    : words("Something else was opened in this window before the machine answered, so keyboard "
                            "and mouse were not taken."),
             true);
        unanswered = 2;
    });
    connect(&view, &ControlView::pointerMoved, this, &MachineControl::pointerMoved);
    connect(&view, &ControlView::buttonChanged, this, &MachineControl::buttonChanged);
    connect(&view, &ControlView::wheelTurned, this, &MachineControl::wheelTurned);
    connect(&view, &ControlView::relativeAsked, this, &MachineControl::relativeAsked);
    connect(&view, &ControlView::pointerShifted, this, &MachineControl::pointerShifted);
    connect(&view, &ControlView::captureBegan, this, &MachineControl::captureBegan);
    connect(&view, &ControlView::captureEnded, this, &MachineControl::captureEnded);

    connect(&keys, &KeySource::keyChanged, this, &MachineControl::keyChanged);
    connect(&keys, &KeySource::fellBehind, this, [this] {
        if (on)
            tell(words("Keys could not be passed on in time. Keyboard and mouse were given back, and every key on "
                       "the machine was let go."));
    });
    connect(&keys, &KeySource::lostHearing, this, &MachineControl::lostHearing);
    connect(&keys, &KeySource::nothingIsDown, this, &MachineControl::nothingIsDown);
    connect(&keys, &KeySource::typedByAProgram, this, &MachineControl::programTyped);
    connect(this->kept, &KeysKept::changed, this, &MachineControl::keptChanged);
    show();
}

MachineControl::~MachineControl()
{
    dying = true;
    letGo(false);
    disconnect(kept, nullptr, this, nullptr);
    tell(QString());
    for (const auto& connection : std::as_const(liveConnections))
        disconnect(connection);
}

std::int64_t MachineControl::now() const
{
    return clock ? clock() : elapsed.elapsed();
}

bool MachineControl::ready() const
{
    return possible && live && live->isOpen();
}

bool MachineControl::canTakeOver() const
{
    if (!takeoverAllowed || !ready() || !inFront || on || asking || !confirmations.isEmpty() || parked
        || typingPending)
        return false;
    const core::Live::Owner owner = live->controlOwner();
    return !owner.inAnotherWindow && !owner.name.isEmpty() && !owner.id.isEmpty();
}

bool MachineControl::asksStand(const QPointer<core::Live>& asked, std::uint64_t generationAsked,
                               const QString& holder, const core::Live::Owner& owner) const
{
    if (!asking || !possible || !live || live != asked || !live->isOpen() || !inFront
        || followGeneration != generationAsked)
        return false;
    return holder.isEmpty() || (takeoverAllowed && live->controlOwner() == owner);
}

void MachineControl::requestControl(const QString& holder)
{
    dropExpired();
    if (!possible || !live || !live->isOpen() || !inFront || on || asking || !confirmations.isEmpty() || parked
        || typingPending)
        return;
    if (!holder.isEmpty() && (!canTakeOver() || holder != live->controlOwner().id))
        return;
    const QPointer<core::Live> asked = live;
    const std::uint64_t generationAsked = followGeneration;
    const core::Live::Owner owner = live->controlOwner();
    reason.clear();
    clickAgain = false;
    asking = true;
    unanswered = 0;
    askWasTakeover = !holder.isEmpty();
    answerTimer.start();
    show();
    const auto withdraw = [this] {
        asking = false;
        answerTimer.stop();
        show();
    };
    if (!asksStand(asked, generationAsked, holder, owner))
        return withdraw();
    live->setRelative(relative);
    if (!asksStand(asked, generationAsked, holder, owner))
        return withdraw();
    if (holder.isEmpty())
        live->askControl(true);
    else
        live->takeOver(holder);
}

void MachineControl::controlAnswered(bool answerOn, const QString& code, const QString& message)
{
    answerSettled(answerOn, code, message);
    if (parked && !answerOn)
        letGo(false);
    typingAnswered(answerOn, code, message);
}

void MachineControl::answerSettled(bool answerOn, const QString& code, const QString& message)
{
    if (on) {
        if (!answerOn)
            tell(message.isEmpty() ? words("Keyboard and mouse of this machine were taken away.") : message);
        return;
    }
    if (asking) {
        if (answerOn)
            beginControl();
        else
            tell(message.isEmpty() ? words("Keyboard and mouse of this machine were not given.") : message, false,
                 true);
        return;
    }
    dropExpired();
    const auto removeThroughAsk = [this] {
        const auto ask = std::find_if(confirmations.begin(), confirmations.end(),
                                      [](const Confirmation& c) { return c.askMayAnswer; });
        if (ask != confirmations.end()) {
            confirmations.erase(confirmations.begin(), ask + 1);
            return true;
        }
        return false;
    };
    if (!answerOn && code == QLatin1String("given_up")) {
        removeThroughAsk();
        unanswered = 0;
    } else if (!answerOn && message.isEmpty()) {
        if (!confirmations.isEmpty())
            confirmations.removeFirst();
    } else {
        if (!removeThroughAsk())
            confirmations.clear();
        if (answerOn) {
            if (live) {
                live->releaseAll();
                confirmations.append({false, now() + times.confirmWait});
                live->askControl(false);
            }
            if (unanswered == 1) {
                reason = words("Keyboard and mouse were not taken: the machine answered late.");
                clickAgain = false;
            }
        } else if (unanswered == 1) {
            reason = message;
            clickAgain = false;
        }
        unanswered = 0;
    }
    const std::int64_t latest = now() + times.confirmWait;
    for (Confirmation& confirmation : confirmations)
        confirmation.deadline = std::min(confirmation.deadline, latest);
    rearmConfirmations();
    show();
}

void MachineControl::beginControl()
{
    ++generation;
    localInput = false;
    asking = false;
    answerTimer.stop();
    on = true;
    leftDown = false;
    releaseState = ReleaseState{view.releaseUsage(), false, false, {}};
    downOnMachine = HeldKeys{};
    pressed.clear();
    heldBackWindowsKey.reset();
    typedByAProgram = false;
    lastActivity = now();
    const std::vector<std::uint16_t> keptNow = kept->inOrder();
    keptBack = HeldKeys(keptNow.begin(), keptNow.end());
    heldAtGiveBack.clear();
    listening = keys.start(view.releaseUsage());
    if (listening) {
        keys.checkHearing();
        keys.setTaking(true);
    }
    if (listening && keys.active()) {
        keptPaused = true;
        kept->pause();
        for (std::uint16_t usage : keptBack)
            heldAtGiveBack[usage] = now();
        keepBackKeysDown();
        rawInUse = keys.rawInUse();
        rawWatched = keys.rawWatched();
        tickTimer.start();
        show();
        return;
    }
    tell(words("The system did not let Zorv listen for keys. Keyboard and mouse were given back."));
}

void MachineControl::keepBackKeysDown()
{
    for (const input::Pressed& key : keys.keysDown()) {
        const std::uint16_t usage = input::hidUsage(key);
        if (usage != 0 && pressed.count(usage) == 0)
            keptBack.insert(usage);
    }
}

void MachineControl::tell(const QString& why, bool again, bool refused, bool keepClaim)
{
    localInput = false;
    ++generation;
    const bool claimed = on || std::exchange(parked, false);
    const bool wasAsking = asking;
    const std::int64_t remaining = asking ? std::max<std::int64_t>(answerTimer.remainingTime(), 0) : 0;
    on = false;
    asking = false;
    answerTimer.stop();
    tickTimer.stop();
    paceTimer.stop();
    releaseState.reset();
    downOnMachine.reset();
    pressed.clear();
    keptBack.clear();
    heldAtGiveBack.clear();
    heldBackWindowsKey.reset();
    buttonsDown.clear();
    shiftSum = {};
    wheelSum = {};
    latest.reset();
    lastSent.reset();
    waiting.reset();
    queue.clear();
    captureActive = false;
    pointerInside = false;
    typedByAProgram = false;
    if (claimed || wasAsking) {
        if (live) {
            live->releaseAll();
            if (!keepClaim && live) {
                expectConfirmation(wasAsking && !refused, remaining);
                live->askControl(false);
            }
        }
        reason = why;
        clickAgain = again;
        if (claimed) {
            keys.setTaking(false);
            for (const input::Pressed& key : keys.keysSwallowed())
                kept->keep(input::hidUsage(key));
        }
    }
    if (keptPaused) {
        keptPaused = false;
        kept->resume();
    }
    stopListeningIfIdle();
    show();
}

void MachineControl::stopListeningIfIdle()
{
    if (listening && !on && (kept->empty() || dying)) {
        listening = false;
        keys.stop();
    }
}

void MachineControl::expectConfirmation(bool askMayAnswer, std::int64_t remaining)
{
    const std::int64_t until = now() + (askMayAnswer ? remaining : 0) + times.confirmWait;
    if (askMayAnswer)
        confirmations.append({true, until});
    confirmations.append({false, until});
    while (confirmations.size() > 8)
        confirmations.removeFirst();
    rearmConfirmations();
}

void MachineControl::rearmConfirmations()
{
    while (confirmations.size() > 8)
        confirmations.removeFirst();
    if (confirmations.isEmpty() || dying) {
        confirmSaidTimer.stop();
        confirmSaidShown = false;
        deadlineTimer.stop();
        return;
    }
    if (!confirmSaidTimer.isActive() && !confirmSaidShown)
        confirmSaidTimer.start();
    std::int64_t earliest = confirmations.first().deadline;
    for (const Confirmation& confirmation : std::as_const(confirmations))
        earliest = std::min(earliest, confirmation.deadline);
    const std::int64_t wait = std::clamp<std::int64_t>(earliest - now(), 1, std::numeric_limits<std::int32_t>::max());
    deadlineTimer.start(int(wait));
}

void MachineControl::dropExpired()
{
    const std::int64_t at = now();
    confirmations.removeIf([at](const Confirmation& c) { return c.deadline <= at; });
}

void MachineControl::dropTakeoverQuestion()
{
    if (pendingTakeover) {
        pendingTakeover.reset();
        show();
    }
}

void MachineControl::follow(core::Live* newLive, const QString& newMachine)
{
    const bool liveDiffers = newLive != live.data();
    const bool machineDiffers = newMachine != machine;
    if (liveDiffers || machineDiffers) {
        ++followGeneration;
        dropTakeoverQuestion();
    }
    if (liveDiffers) {
        letGo(false);
        tell(QString());
        for (const auto& connection : std::as_const(liveConnections))
            disconnect(connection);
        liveConnections.clear();
        live = newLive;
        unanswered = 0;
        confirmations.clear();
        pictureSize = QSize();
        rearmConfirmations();
        answerTimer.stop();
        if (newLive) {
            liveConnections << connect(newLive, &core::Live::controlOwnerChanged, this, [this] {
                if (pendingTakeover && (!live || !(live->controlOwner() == *pendingTakeover)))
                    pendingTakeover.reset();
                show();
            });
            liveConnections << connect(newLive, &core::Live::controlChanged, this, &MachineControl::controlAnswered);
            liveConnections << connect(newLive, &core::Live::videoChanged, this, [this](core::Live::Video video) {
                pictureSize = QSize(video.width, video.height);
                show();
            });
            liveConnections << connect(newLive, &core::Live::opened, this, &MachineControl::show);
            liveConnections << connect(newLive, &core::Live::pointerModeChanged, this,
                                       &MachineControl::applyPointerMode);
            liveConnections << connect(newLive, &core::Live::leftDown, this, [this] {
                leftDown = true;
                show();
            });
            liveConnections << connect(newLive, &core::Live::closed, this, [this](const QString&, const QString& message) {
                dropTakeoverQuestion();
                letGo(false);
                if (on || asking)
                    tell(message);
            });
            liveConnections << connect(newLive, &QObject::destroyed, this, [this] { tell(QString()); });
        }
    }
    if (machineDiffers) {
        letGo(false);
        machine = newMachine;
        relative = false;
        reason.clear();
        leftDown = false;
        clickAgain = false;
    }
    if (liveDiffers || machineDiffers)
        applyPointerMode();
    show();
}

void MachineControl::endWith(const QString& why)
{
    dropTakeoverQuestion();
    letGo(false);
    if (on || asking)
        tell(why);
}

void MachineControl::setPossible(bool value)
{
    if (value == possible)
        return;
    possible = value;
    if (!value) {
        dropTakeoverQuestion();
        letGo(false);
        tell(QString());
    }
    show();
}

void MachineControl::setTakeoverAllowed(bool allowed)
{
    if (allowed == takeoverAllowed)
        return;
    takeoverAllowed = allowed;
    pendingTakeover.reset();
    if (!allowed && asking && askWasTakeover)
        tell(words("Your account may no longer take over control."));
    show();
}

void MachineControl::setTextAllowed(bool allowed)
{
    textAllowed = allowed;
    show();
}

void MachineControl::setWindowInFront(bool value)
{
    if (value == inFront)
        return;
    inFront = value;
    if (!value) {
        dropTakeoverQuestion();
        letGo(false);
        if (asking) {
            tell(words("This window was no longer in front before the machine answered, so keyboard and mouse "
                       "were not taken."),
                 true);
            unanswered = 2;
        } else {
            tell(QString());
        }
    }
    show();
}

void MachineControl::letGo(bool resume)
{
    ++typingGeneration;
    typingTimer.stop();
    Refusal refused = std::exchange(refusal, nullptr);
    const bool notStarted = typingPending && !typingStarted;
    typing = nullptr;
    typingPending = typingStarted = retakeAfterTyping = false;
    if (std::exchange(parked, false)) {
        if (resume && ready() && inFront && live->hasControl()) {
            beginControl();
        } else if (live) {
            live->releaseAll();
            confirmations.append({false, now() + times.confirmWait});
            rearmConfirmations();
            if (live)
                live->askControl(false);
        }
    }
    show();
    if (notStarted && refused)
        refused();
}

void MachineControl::afterAction(const QString& forMachine)
{
    if (forMachine != machine || !on || typingPending)
        return;
    tell(QString(), false, false, true);
    parked = live && live->hasControl();
    show();
}

bool MachineControl::controls(const QString& forMachine) const
{
    return live && !machine.isEmpty() && forMachine == machine;
}

bool MachineControl::mayBeDown() const
{
    return leftDown;
}

bool MachineControl::parkedForTyping() const
{
    return parked;
}

void MachineControl::healthTick()
{
    keys.checkHearing();
    if (on && !localInput && !keys.active())
        keys.handOn();
    if (on && !localInput && !keys.active()) {
        tell(QString());
        return;
    }
    if (on && (keys.rawInUse() != rawInUse || keys.rawWatched() != rawWatched)) {
        rawInUse = keys.rawInUse();
        rawWatched = keys.rawWatched();
        show();
    }
    drainInput();
    if (on && now() - lastActivity >= std::int64_t(times.idleLimit))
        tell(words("Keyboard and mouse were given back: no key was pressed and the mouse was not used for %1 min. "
                   "Every key on the machine was let go.")
                 .arg((times.idleLimit + 59999) / 60000));
}

void MachineControl::lostHearing(KeySource::Lost why)
{
    if (on)
        tell(lostSentence(why), why == KeySource::Lost::BeganToTell);
}

void MachineControl::keptChanged()
{
    stopListeningIfIdle();
    show();
}

QString MachineControl::problemText() const
{
    if (!reason.isEmpty() && clickAgain)
        return joined(reason, confirmations.isEmpty()
                                  ? words("Click Control again.")
                                  : words("Control can be clicked again once the machine has answered, or after the "
                                          "time it is given for that."));
    if (!confirmations.isEmpty() && confirmSaidShown && ready())
        return joined(reason, words("The machine has still to confirm that its keyboard and mouse are no longer held "
                                    "or asked for here. Control can be clicked again once it has, or after a few "
                                    "seconds."));
    return reason;
}

QString MachineControl::noteText() const
{
    if (!on)
        return QString();
    QString text;
    std::vector<std::uint16_t> held;
    for (const auto& [usage, when] : heldAtGiveBack)
        held.push_back(usage);
    const QString heldNames = modifierNames(held);
    if (!heldNames.isEmpty())
        text = joined(text, words("Held when keyboard and mouse were last given back, and not heard to be let go "
                                  "since: %1. Until each is let go or pressed anew, no other key and no click goes "
                                  "to the machine.")
                                .arg(heldNames));
    std::set<std::uint16_t> keptOnly;
    for (std::uint16_t usage : keptBack) {
        if (heldAtGiveBack.count(usage) == 0)
            keptOnly.insert(usage);
    }
    if (releaseState)
        keptOnly.insert(releaseState->keptBack.begin(), releaseState->keptBack.end());
    const QString keptNames = modifierNames({keptOnly.begin(), keptOnly.end()});
    if (!keptNames.isEmpty())
        text = joined(text, words("Kept back from the machine until it is let go: %1. Until then, no other key and no "
                                  "click goes to the machine.")
                                .arg(keptNames));
    if (typedByAProgram)
        text = joined(text, words("Keys that another program types (a remote-control program, a keyboard shared over "
                                  "the network, the on-screen keyboard) are not sent to the machine: only what is "
                                  "pressed on this PC's own keyboard is."));
    if (!rawInUse)
        text = joined(text, words("If the system stops passing keys to Zorv, that is not noticed on this PC: click "
                                  "Control to give keyboard and mouse back."));
    if (!rawWatched)
        text = joined(text, words("If a keyboard is unplugged while a key is held, that is not noticed on this PC, "
                                  "and the key stays down on the machine: click Control to give keyboard and mouse "
                                  "back."));
    return text;
}

void MachineControl::show()
{
    ControlView::Face face;
    face.possible = ready();
    face.on = on;
    face.localInput = localInput;
    face.asking = asking;
    face.busy = !confirmations.isEmpty() || parked || typingPending;
    face.watched = !on || rawInUse;
    QString stillDown;
    if (leftDown)
        stillDown = on ? words("Something that was pressed before may still be down on this machine: the word that "
                               "lets go of it may not have arrived. Press and let go of it.")
                       : words("Something that was pressed may still be down on this machine: the word that lets go "
                               "of it may not have arrived. Take keyboard and mouse again, and press and let go of "
                               "it.");
    face.problem = on ? problemText() : joined(problemText(), stillDown);
    face.note = on ? joined(stillDown, noteText()) : QString();
    face.pictureSize = pictureSize;
    face.relative = relative;
    face.mouseSelectable = live && live->pointerMode() == 3;
    face.textAllowed = textAllowed;
    face.pointerCaptured = captureActive;
    if (live && live->isOpen()) {
        const core::Live::Owner owner = live->controlOwner();
        face.ownerName = owner.name;
        face.ownerInAnotherWindow = owner.inAnotherWindow;
    }
    face.takeoverPossible = canTakeOver();
    face.takeoverPending = pendingTakeover.has_value();
    face.takeoverOwner = pendingTakeover ? pendingTakeover->name : QString();
    view.setFace(face);
}

} // namespace zorv::ui
