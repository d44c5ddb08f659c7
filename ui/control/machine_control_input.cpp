#include "ui/control/machine_control.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The paths of keys, pointer and typed text while a window holds a machine's control.
namespace zorv::ui {

namespace {

constexpr std::uint16_t leftControl = 224;
constexpr std::uint16_t leftAlt = 226;
constexpr std::uint16_t leftGui = 227;
constexpr std::uint16_t rightGui = 231;
constexpr std::uint16_t deleteKey = 76;
constexpr int queueMost = 32;

bool isModifier(int usage)
{
    return usage >= 224 && usage <= 231;
}

QString tooSlow()
{
    return QCoreApplication::translate("Control", "Keys could not be passed on in time. Keyboard and mouse were given "
                                                  "back, and every key on the machine was let go.");
}

} // namespace

bool MachineControl::modifierHeld(const HeldKeys& keys)
{
    const auto first = keys.lower_bound(0xE0);
    return first != keys.end() && *first <= 0xE7;
}

bool MachineControl::noteKey(HeldKeys& keys, std::uint16_t usage, bool down)
{
    if (usage == 0)
        return false;
    return down ? keys.insert(usage).second : keys.erase(usage) != 0;
}

MachineControl::Judged MachineControl::judgeKey(ReleaseState& state, std::uint16_t usage, bool down, bool repeat)
{
    if (usage == 0)
        return {};
    if (usage == state.usage) {
        if (down) {
            if (!state.down) {
                state.down = true;
                state.combined = false;
            }
            return {};
        }
        const bool tapped = state.down && !state.combined;
        state.down = false;
        return tapped ? Judged{Judged::Tapped} : Judged{};
    }
    if (state.keptBack.count(usage)) {
        if (!down)
            state.keptBack.erase(usage);
        return {};
    }
    if (!state.down || !down || repeat)
        return {Judged::Send, usage, down};
    state.keptBack.insert(usage);
    state.combined = true;
    return usage == deleteKey ? Judged{Judged::WithDelete} : Judged{};
}

bool MachineControl::modifierKeptBack() const
{
    const auto first = keptBack.lower_bound(224);
    const bool kept = first != keptBack.end() && *first <= 231;
    return kept || (releaseState && modifierHeld(releaseState->keptBack));
}

void MachineControl::keyChanged(input::Pressed key, bool down, bool swallowed, quint64 number)
{
    const std::uint16_t usage = input::hidUsage(key);
    bool familiar = false;
    if (down && usage != 0) {
        if (on) {
            if (const auto heard = heldAtGiveBack.find(usage); heard != heldAtGiveBack.end()) {
                if (now() - heard->second <= std::int64_t(times.repeatWindow)) {
                    heard->second = now();
                } else {
                    heldAtGiveBack.erase(heard);
                    keptBack.erase(usage);
                    kept->release(usage);
                }
            }
        }
        familiar = kept->holds(usage) || keptBack.count(usage) || pressed.count(usage);
    }
    if (on && (!down || (!familiar && usage != 0)))
        lastActivity = now();
    if (usage != 0) {
        if (!down) {
            heldAtGiveBack.erase(usage);
            kept->release(usage);
        } else if (swallowed) {
            if (on) {
                kept->keep(usage);
            } else {
                const QList<input::Pressed> machineKeys = keys.keysSwallowed();
                if (std::any_of(machineKeys.begin(), machineKeys.end(), [&](const input::Pressed& k) {
                        return k.scan == key.scan && k.extended == key.extended;
                    }))
                    kept->keep(usage);
            }
        }
    }
    if (on && !localInput) {
        if (usage != 0) {
            if (!down || swallowed || pressed.count(usage))
                passKey(usage, down, key.virtualKey == input::virtualL);
            else
                keptBack.insert(usage);
        }
        if (!on)
            return;
        if (!keys.active()) {
            keys.handOn();
            if (on)
                tell(QString());
        }
    } else if (on && localInput && usage != 0) {
        if (down)
            keptBack.insert(usage);
        else
            keptBack.erase(usage);
    }
    if (!on) {
        stopListeningIfIdle();
        return;
    }
    for (Queued& record : queue) {
        if (record.stamp >= number)
            record.keysBefore = std::max(record.keysBefore - 1, 0);
    }
    drainInput();
    show();
}

void MachineControl::passKey(std::uint16_t usage, bool down, bool isL)
{
    if (!releaseState)
        return;
    if (keptBack.count(usage)) {
        if (!down) {
            keptBack.erase(usage);
            sendKey(usage, false);
        }
        return;
    }
    const Judged judged = judgeKey(*releaseState, usage, down, down && pressed.count(usage) != 0);
    if (!down) {
        if (heldBackWindowsKey == usage)
            sendHeldBackWindowsKey();
        sendKey(usage, false);
    } else if (judged.decision == Judged::Send) {
        if (modifierKeptBack()) {
            keptBack.insert(usage);
        } else if (isL && heldBackWindowsKey) {
            keptBack.insert(usage);
            keptBack.insert(*heldBackWindowsKey);
            heldBackWindowsKey.reset();
        } else if ((usage != leftGui && usage != rightGui) || pressed.count(usage)) {
            sendHeldBackWindowsKey();
            sendKey(usage, true);
        } else if (heldBackWindowsKey == usage) {
        } else {
            sendHeldBackWindowsKey();
            heldBackWindowsKey = usage;
        }
    }
    if (judged.decision == Judged::Tapped)
        tell(QString());
    else if (judged.decision == Judged::WithDelete)
        sendCtrlAltDel();
}

void MachineControl::sendKey(std::uint16_t usage, bool down)
{
    if (!on || !downOnMachine || !live)
        return;
    if (!noteKey(*downOnMachine, usage, down))
        return;
    if (down)
        pressed.insert(usage);
    else
        pressed.erase(usage);
    live->key(usage, down);
}

void MachineControl::sendHeldBackWindowsKey()
{
    if (const auto waitingKey = std::exchange(heldBackWindowsKey, std::nullopt))
        sendKey(*waitingKey, true);
}

void MachineControl::nothingIsDown()
{
    if (!on || localInput)
        return;
    sendHeldBackWindowsKey();
    while (on && !pressed.empty()) {
        const std::uint16_t usage = *pressed.begin();
        kept->release(usage);
        sendKey(usage, false);
        pressed.erase(usage);
    }
}

void MachineControl::programTyped()
{
    if (on && !typedByAProgram) {
        typedByAProgram = true;
        show();
    }
}

void MachineControl::sendCtrlAltDel()
{
    if (!on)
        return;
    lastActivity = now();
    const bool control = pressed.count(leftControl) != 0;
    const bool alt = pressed.count(leftAlt) != 0;
    if (pressed.count(deleteKey)) {
        sendKey(deleteKey, false);
        keptBack.insert(deleteKey);
    }
    const std::pair<std::uint16_t, bool> strokes[] = {{leftControl, true}, {leftAlt, true},   {deleteKey, true},
                                                      {deleteKey, false},  {leftAlt, false}, {leftControl, false}};
    for (const auto& [usage, down] : strokes)
        sendKey(usage, down);
    if (control)
        sendKey(leftControl, true);
    if (alt)
        sendKey(leftAlt, true);
}

void MachineControl::keysTapped(const QList<int>& usages)
{
    if (!on || !inFront || !ready() || !live->hasControl())
        return;
    if (usages.isEmpty() || usages.size() > 9)
        return;
    int plain = 0;
    std::set<int> seen;
    for (int usage : usages) {
        if (usage < 4 || usage > 231 || usage == 102 || !seen.insert(usage).second)
            return;
        plain += isModifier(usage) ? 0 : 1;
    }
    if (plain > 1)
        return;
    const QPointer<core::Live> tapped = live;
    const std::uint64_t mine = ++generation;
    const auto same = [&] {
        return on && inFront && ready() && live == tapped && generation == mine && live->hasControl();
    };
    const QList<input::Pressed> down = keys.keysDown();
    if (!same())
        return;
    for (const input::Pressed& key : down) {
        const std::uint16_t usage = input::hidUsage(key);
        if (usage != 0)
            keptBack.insert(usage);
    }
    resetInput();
    Q_EMIT view.inputReset();
    lastActivity = now();
    for (int usage : usages) {
        if (!same())
            return;
        sendKey(std::uint16_t(usage), true);
    }
    for (auto usage = usages.rbegin(); usage != usages.rend(); ++usage) {
        if (!same())
            return;
        sendKey(std::uint16_t(*usage), false);
    }
}

void MachineControl::resetInput()
{
    keptBack.insert(pressed.begin(), pressed.end());
    if (heldBackWindowsKey)
        keptBack.insert(*std::exchange(heldBackWindowsKey, std::nullopt));
    pressed.clear();
    releaseState = ReleaseState{view.releaseUsage(), false, false, {}};
    downOnMachine = HeldKeys{};
    buttonsDown.clear();
    queue.clear();
    waiting.reset();
    latest.reset();
    lastSent.reset();
    shiftSum = {};
    wheelSum = {};
    pointerInside = false;
    paceTimer.stop();
    if (live)
        live->releaseAll();
}

void MachineControl::localInputAsked(bool local)
{
    if (!on || !inFront || !ready() || local == localInput)
        return;
    const QPointer<core::Live> asked = live;
    localInput = local;
    const std::uint64_t mine = ++generation;
    if (local) {
        captureActive = false;
        keys.setTaking(false);
        resetInput();
        show();
        return;
    }
    keys.checkHearing();
    keys.setTaking(true);
    if (!keys.active()) {
        tell(QCoreApplication::translate("Control",
                                         "The system did not let Zorv listen for keys. Keyboard and mouse were given "
                                         "back."));
        return;
    }
    if (on && live == asked && generation == mine)
        keepBackKeysDown();
    lastActivity = now();
    Q_EMIT view.inputReset();
    show();
}

void MachineControl::pointerMoved(double x, double y)
{
    if (!on || localInput || relative)
        return;
    lastActivity = now();
    if (x >= 0 && x <= 1 && y >= 0 && y <= 1) {
        pointerInside = true;
        const QPoint at(int(std::lround(x * 32767)), int(std::lround(y * 32767)));
        latest = at;
        waiting = at;
        if (!paceTimer.isActive())
            sendPointer();
    } else {
        pointerInside = false;
        latest.reset();
        waiting.reset();
    }
}

void MachineControl::sendPointer()
{
    if (relative) {
        sendShift();
        return;
    }
    if (!on || !waiting || !live || !queue.isEmpty())
        return;
    lastSent = *std::exchange(waiting, std::nullopt);
    paceTimer.start();
    live->pointerAt(lastSent->x(), lastSent->y());
}

void MachineControl::pointerTo(std::optional<QPoint> position)
{
    if (relative) {
        if (!position)
            sendShift();
        return;
    }
    if (!position) {
        sendPointer();
        return;
    }
    if (lastSent == position || !live)
        return;
    lastSent = position;
    paceTimer.start();
    live->pointerAt(position->x(), position->y());
}

void MachineControl::pointerShifted(int dx, int dy)
{
    if (!on || localInput || !relative || !captureActive || (dx == 0 && dy == 0))
        return;
    const QPoint sum = shiftSum + QPoint(dx, dy);
    if (std::abs(sum.x()) >= 32768 || std::abs(sum.y()) >= 32768) {
        tell(tooSlow());
        return;
    }
    shiftSum = sum;
    lastActivity = now();
    if (!paceTimer.isActive())
        sendShift();
}

void MachineControl::sendShift()
{
    if (!on || !relative || !captureActive || shiftSum.isNull())
        return;
    const QPoint shift = std::exchange(shiftSum, QPoint());
    paceTimer.start();
    if (inputMustWait()) {
        Queued record;
        record.kind = 3;
        record.position = shift;
        queueInput(record);
    } else {
        shiftInSteps(shift.x(), shift.y());
    }
}

void MachineControl::shiftInSteps(int dx, int dy)
{
    const int n = (std::max(std::abs(dx), std::abs(dy)) + 2047) / 2048;
    const QPointer<core::Live> target = live;
    for (int i = 1; i <= n; ++i) {
        if (!on || !relative || !captureActive || !live || live != target)
            return;
        live->pointerShifted(i * dx / n - (i - 1) * dx / n, i * dy / n - (i - 1) * dy / n);
    }
}

void MachineControl::captureBegan()
{
    if (on && relative && !localInput) {
        captureActive = true;
        show();
    }
}

void MachineControl::captureEnded()
{
    if (on && relative && !localInput)
        tell(QCoreApplication::translate("Control", "Relative mouse was released. Keyboard and mouse were given back."));
}

void MachineControl::relativeAsked(bool value)
{
    if (on || asking || !confirmations.isEmpty() || !ready() || live->pointerMode() != 3)
        return;
    relative = value;
    show();
}

void MachineControl::applyPointerMode()
{
    if (!live)
        return;
    const int mode = live->pointerMode();
    if (mode != 3) {
        if (mode == 0 || (mode == 2) != relative) {
            if (on || asking)
                tell(QCoreApplication::translate("Control", "The machine's mouse mode changed. Take control again to "
                                                            "use the new mode."));
        }
        relative = mode == 2;
    }
    show();
}

void MachineControl::buttonChanged(int number, bool down)
{
    if (!on || localInput || !live)
        return;
    lastActivity = now();
    const Queued* last = nullptr;
    for (const Queued& record : std::as_const(queue)) {
        if ((record.kind == 0 || record.kind == 1) && record.button == number)
            last = &record;
    }
    const bool isDown = last ? last->kind == 0 : buttonsDown.count(number) != 0;
    if (down) {
        if (number < 1 || number > 5 || isDown)
            return;
        if (relative ? !captureActive : (!pointerInside || !latest))
            return;
        if (relative)
            sendShift();
        if (inputMustWait()) {
            Queued record;
            record.kind = 0;
            record.button = number;
            record.position = latest.value_or(QPoint());
            queueInput(record);
        } else {
            buttonDown(number, std::nullopt);
        }
        return;
    }
    if (!last) {
        buttonUp(number, std::nullopt);
    } else if (last->kind == 0) {
        Queued record;
        record.kind = 1;
        record.button = number;
        record.position = latest.value_or(last->position);
        queueInput(record);
    }
}

void MachineControl::buttonDown(int number, std::optional<QPoint> position)
{
    if (!on || !live || modifierKeptBack() || buttonsDown.count(number))
        return;
    pointerTo(position);
    sendHeldBackWindowsKey();
    if (on && live) {
        buttonsDown.insert(number);
        live->button(number, true);
    }
}

void MachineControl::buttonUp(int number, std::optional<QPoint> position)
{
    if (!on || !live || buttonsDown.erase(number) == 0)
        return;
    pointerTo(position);
    if (live)
        live->button(number, false);
}

void MachineControl::wheelTurned(int angleX, int angleY)
{
    if (on)
        lastActivity = now();
    if (!on || localInput || !live || (relative ? !captureActive : (!pointerInside || !latest))) {
        wheelSum = {};
        return;
    }
    wheelSum += QPoint(angleX, angleY);
    const int vertical = std::clamp(wheelSum.y() / 120, -16, 16);
    const int horizontal = std::clamp(-wheelSum.x() / 120, -16, 16);
    wheelSum = QPoint(wheelSum.x() % 120, wheelSum.y() % 120);
    if (vertical == 0 && horizontal == 0)
        return;
    if (relative)
        sendShift();
    if (inputMustWait()) {
        Queued record;
        record.kind = 2;
        record.vertical = vertical;
        record.horizontal = horizontal;
        record.position = latest.value_or(QPoint());
        queueInput(record);
    } else {
        sendWheel(vertical, horizontal, std::nullopt);
    }
}

void MachineControl::sendWheel(int vertical, int horizontal, std::optional<QPoint> position)
{
    if (!on || !live)
        return;
    pointerTo(position);
    const QPointer<core::Live> target = live;
    for (int i = 0; i < std::abs(vertical); ++i) {
        if (!on || !live || live != target)
            return;
        live->wheel(0, vertical > 0 ? 1 : -1);
    }
    for (int i = 0; i < std::abs(horizontal); ++i) {
        if (!on || !live || live != target)
            return;
        live->wheel(horizontal > 0 ? 1 : -1, 0);
    }
}

bool MachineControl::inputMustWait() const
{
    return !queue.isEmpty() || keys.counts().pending >= 1;
}

void MachineControl::queueInput(Queued record)
{
    if (queue.size() >= queueMost) {
        tell(tooSlow());
        return;
    }
    const KeySource::Counts counts = keys.counts();
    record.stamp = counts.told;
    record.keysBefore = std::max(counts.pending, 0);
    record.queuedAt = now();
    queue.append(record);
}

void MachineControl::drainInput()
{
    while (on && !queue.isEmpty()) {
        const Queued& first = queue.first();
        if (now() - first.queuedAt >= std::int64_t(times.inputWait)) {
            tell(tooSlow());
            return;
        }
        if (first.keysBefore > 0)
            return;
        const Queued record = queue.takeFirst();
        switch (record.kind) {
        case 0: buttonDown(record.button, record.position); break;
        case 1: buttonUp(record.button, record.position); break;
        case 2: sendWheel(record.vertical, record.horizontal, record.position); break;
        default: shiftInSteps(record.position.x(), record.position.y()); break;
        }
        if (on && queue.isEmpty()) {
            waiting = latest && latest != lastSent ? latest : std::nullopt;
            sendPointer();
        }
    }
}

void MachineControl::textAfterRelease(const QString& forMachine, Typing typingCall, Refusal refusalCall)
{
    if (typingPending || (forMachine == machine && (asking || leftDown))) {
        if (refusalCall)
            refusalCall();
        return;
    }
    if (forMachine != machine) {
        typingCall([](bool) {});
        return;
    }
    if (!on) {
        if (!parked && confirmations.isEmpty()) {
            typingCall([](bool) {});
            return;
        }
        retakeAfterTyping = parked;
    } else {
        retakeAfterTyping = true;
    }
    typing = std::move(typingCall);
    refusal = std::move(refusalCall);
    typingStarted = false;
    typingPending = true;
    ++typingGeneration;
    typingTimer.start();
    const bool retake = retakeAfterTyping;
    tell(QString());
    retakeAfterTyping = retake;
    show();
}

void MachineControl::typingAnswered(bool answerOn, const QString& code, const QString& message)
{
    if (!typingPending || typingStarted || answerOn)
        return;
    if (!code.isEmpty() || !message.isEmpty()) {
        letGo(false);
        return;
    }
    if (confirmations.isEmpty() && ready() && !live->hasControl()) {
        if (leftDown)
            letGo(false);
        else
            startText();
    }
}

void MachineControl::startText()
{
    typingTimer.stop();
    typingStarted = true;
    Typing call = std::exchange(typing, nullptr);
    refusal = nullptr;
    const QPointer<MachineControl> self = this;
    const std::uint64_t mine = typingGeneration;
    if (!call)
        return;
    call([self, mine](bool ok) {
        if (!self || self->typingGeneration != mine || !self->typingPending)
            return;
        const bool take = ok && self->retakeAfterTyping;
        self->typingPending = self->typingStarted = false;
        self->show();
        if (take) {
            self->dropTakeoverQuestion();
            self->requestControl(QString());
        }
    });
}

} // namespace zorv::ui
