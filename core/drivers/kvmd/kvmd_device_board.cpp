#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/kvmd/kvmd_board_readers.h"
#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/net/answer_soon.h"

#include <algorithm>

namespace zorv::core {

namespace {

using Presser = BoardHolds::Presser;

base::Error busy(const char* message)
{
    return base::Error("busy", message);
}

const char* const pressUnderWay =
    "A power button of this machine is being pressed at this moment. Wait for it to finish.";

bool isBusy(const QJsonObject& state)
{
    return state.value(QLatin1String("busy")) == QJsonValue(true);
}

// The board's state as "/api/atx" gives it; it goes even while the device is held down, and
// its failure does not hold the device down.
KvmdDevice::Ask boardAsk()
{
    KvmdDevice::Ask ask;
    ask.path = QStringLiteral("/api/atx");
    ask.evenWhenDown = true;
    ask.countsReach = false;
    return ask;
}

} // namespace

bool KvmdDevice::mayHaveReached(const base::Error& error)
{
    return error.is("timeout") || error.is("dropped") || error.is("action_unknown");
}

BoardHolds& KvmdDevice::holds() const
{
    return paces.boardHolds ? *paces.boardHolds : BoardHolds::processWide();
}

BoardHolds::Key KvmdDevice::holdKey() const
{
    return BoardHolds::Key{address, knownByCertificate ? certificate : QByteArray()};
}

void KvmdDevice::makeLookDue()
{
    lookedAt = now() - paces.lookEvery - 1;
}

std::optional<QJsonObject> KvmdDevice::freshBoardState() const
{
    if (!boardState || !awakeLine || lineHeardAt < 0 || now() - lineHeardAt > paces.heardBoardFresh)
        return std::nullopt;
    return boardState;
}

std::optional<QJsonObject> KvmdDevice::enabledBoardState() const
{
    std::optional<QJsonObject> fresh = freshBoardState();
    if (fresh && !kvmd::boardEnabled(*fresh))
        fresh.reset();
    return fresh;
}

void KvmdDevice::takeEvent(const QByteArray& text)
{
    if (takeDriveEvent(text))
        return;
    if (const std::optional<bool> paired = kvmdFingerbotEvent(text)) {
        noteWhetherPaired(*paired);
        return;
    }
    const std::optional<QJsonObject> state = kvmdBoardEvent(text);
    if (!state || boardState == state)
        return;
    boardState = state;
    ++boardChanges;
    makeLookDue();
    Q_EMIT boardSaid();
}

void KvmdDevice::forgetHeardBoard()
{
    boardState.reset();
}

void KvmdDevice::leavePresses()
{
    BoardHolds& held = holds();
    const BoardHolds::Key key = holdKey();
    if (boardSent != 0)
        held.pressUnclear(key, boardPressMs + paces.boardClickTimeout, Presser::powerBoard);
    else if (boardPress != 0)
        held.release(key, boardPress);
    if (fingerbotSent != 0)
        held.pressUnclear(key, fingerbotSentHoldMs, Presser::fingerbot);
    else if (fingerbotPress != 0)
        held.release(key, fingerbotPress);
}

void KvmdDevice::waitOutTheHold(const BoardHolds::Key& key, std::function<void()> then)
{
    const qint64 left = holds().left(key);
    if (left <= 0) {
        then();
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(left), Qt::PreciseTimer, this,
                       [this, key, then = std::move(then)]() mutable { waitOutTheHold(key, std::move(then)); });
}

// Checks, then a fresh look at the board, then the click.
void KvmdDevice::pressBoard(const QString& kind, const Ask& ask, DoneAnswer done)
{
    BoardHolds& held = holds();
    const BoardHolds::Key key = holdKey();
    std::optional<base::Error> refusal;
    if (pressing) {
        refusal = busy(pressUnderWay);
    } else if (const qint64 left = held.left(key); left >= 1) {
        if (!held.underWay(key))
            refusal = boardHoldRefusal(left, held.isUnclear(key), held.whoHolds(key));
        else if (held.whoHolds(key) == Presser::fingerbot)
            refusal = busy("Its Fingerbot is pressing the power button at this moment. Wait for it to finish.");
        else
            refusal = busy(pressUnderWay);
    }
    if (refusal) {
        answerSoon(this, [done = std::move(done), refusal = std::move(*refusal)] { done(refusal); });
        return;
    }
    pressing = true;
    boardPress = held.beginPress(key, Presser::powerBoard);
    boardPressMs = kind == QLatin1String("atx_power_long") ? paces.boardLongPress : paces.boardShortPress;
    // Every end of the press comes through here: a press that never went out gives its hold back.
    const DoneAnswer ended = [this, done = std::move(done)](base::Result<Done> result) {
        pressing = false;
        if (boardPress != 0)
            holds().release(holdKey(), std::exchange(boardPress, 0));
        done(std::move(result));
    };
    askTheBoardAgain(2, enabledBoardState(), [this, kind, ask, ended](std::optional<bool> power, bool busyNow) {
        decideThePress(kind, ask, power, busyNow, ended);
    });
}

void KvmdDevice::askTheBoard(BoardAnswer answer)
{
    askTheBoardAgain(2, enabledBoardState(), std::move(answer));
}

void KvmdDevice::askTheBoardAgain(int tries, std::optional<QJsonObject> known, BoardAnswer answer)
{
    ask(boardAsk(), [this, tries, known, answer = std::move(answer)](base::Result<QJsonObject> got) {
        const bool busyBefore = known && isBusy(*known);
        if (got.ok() && kvmd::boardEnabled(got.value())) {
            answer(kvmd::boardPower(got.value()), busyBefore || isBusy(got.value()));
        } else if (got.ok() && tries > 1) {
            askTheBoardAgain(tries - 1, known, answer);
        } else if (known) {
            answer(kvmd::boardPower(*known), busyBefore);
        } else {
            answer(std::nullopt, false);
        }
    });
}

void KvmdDevice::decideThePress(const QString& kind, const Ask& ask, std::optional<bool> power, bool busyNow,
                                const DoneAnswer& ended)
{
    if (busyNow) {
        ended(busy("The KVM's power board is pressing a button at this moment (from its own page, or another "
                   "program). Wait for it to finish."));
        return;
    }
    BoardHolds& held = holds();
    const BoardHolds::Key key = holdKey();
    if (!held.isCurrent(key, boardPress)) {
        // Another press took the KVM while the board was asked.
        boardPress = 0;
        ended(boardHoldRefusal(std::max<qint64>(held.left(key), 1), held.isUnclear(key), held.whoHolds(key)));
        return;
    }
    const bool screenShows = lastStatus && lastStatus->video.signal == true;
    const bool screenBlank = lastStatus && lastStatus->video.signal == false;
    if (kind == QLatin1String("atx_power") && power == false && screenShows) {
        ended(powerUnknown());
        return;
    }
    // The board's "off" is believed only while the screen is known to show nothing.
    if (power == false && !screenBlank)
        power.reset();
    sendTheClick(kind, ask, power, ended);
}

void KvmdDevice::sendTheClick(const QString& kind, const Ask& ask, std::optional<bool> power,
                              const DoneAnswer& ended)
{
    const qint64 pressMs = kind == QLatin1String("atx_power_long") ? paces.boardLongPress : paces.boardShortPress;
    Ask click = ask;
    click.timeout = paces.boardClickTimeout;
    click.beforeSend = [this, pressMs] {
        boardSent = holds().pressSent(holdKey(), pressMs + paces.boardClickTimeout, Presser::powerBoard);
        boardPress = 0;
        boardPressMs = pressMs;
    };
    request(click, [this, kind, power, pressMs, ended](base::Result<Reply> got) {
        judgeTheClick(kind, power, pressMs, std::move(got), ended);
    });
}

void KvmdDevice::judgeTheClick(const QString& kind, std::optional<bool> power, qint64 pressMs,
                               base::Result<Reply> got, const DoneAnswer& ended)
{
    const quint64 sent = std::exchange(boardSent, 0);
    BoardHolds& held = holds();
    const BoardHolds::Key key = holdKey();
    const qint64 unclearFor = pressMs + paces.boardClickTimeout;
    if (got.ok()) {
        const Reply& reply = got.value();
        if (std::optional<base::Error> refusal = kvmdSaidNotDone(reply.status, reply.body)) {
            // Also a server error that says why in the KVM's words: it did not press.
            held.release(key, sent);
            ended(std::move(*refusal));
        } else if (reply.status == 200) {
            held.pressDone(key, sent, pressMs, Presser::powerBoard);
            afterTheClick(kind, power, ended);
        } else {
            held.pressUnclear(key, unclearFor, Presser::powerBoard);
            ended(base::Error(QStringLiteral("action_unknown"),
                QStringLiteral("The KVM's answer to the press says neither that it pressed nor that it did not "
                               "(HTTP %1). It may have: look at the machine before pressing again.")
                    .arg(reply.status)));
        }
        return;
    }
    base::Error failure = got.takeError();
    if (!mayHaveReached(failure)) {
        held.release(key, sent);
        ended(failure);
    } else if (sent == 0) {
        ended(base::Error(QStringLiteral("action_failed"),
            QStringLiteral("Nothing was pressed: the press did not reach the KVM (") + failure.messageText() + u')'));
    } else {
        held.pressUnclear(key, unclearFor, Presser::powerBoard);
        if (failure.is("timeout"))
            ended(base::Error("timeout", "The KVM did not say whether its board pressed the button. It may have: "
                                         "look at the machine before pressing again."));
        else if (failure.is("dropped"))
            ended(base::Error("dropped", "The KVM's answer to the press broke off. It may have pressed: look at "
                                         "the machine before pressing again."));
        else
            ended(failure);
    }
}

// A clear press: answered once the button is let go, and, when its effect can be seen,
// once the board shows it or the watch runs out.
void KvmdDevice::afterTheClick(const QString& kind, std::optional<bool> power, const DoneAnswer& ended)
{
    const quint64 changes = boardChanges;
    waitOutTheHold(holdKey(), [this, kind, power, changes, ended] {
        makeLookDue();
        const bool expectOn = kind == QLatin1String("atx_power") && power == false;
        const bool expectOff = kind == QLatin1String("atx_power_long") && power == true;
        if (!expectOn && !expectOff) {
            ended(Done{});
            return;
        }
        auto watch = std::make_shared<Watch>();
        watch->expectOn = expectOn;
        watch->changesAtStart = changes;
        watch->done = ended;
        QTimer::singleShot(paces.boardWatchFor, this, [this, watch] {
            const QString outcome = watch->seen
                ? (watch->expectOn ? QStringLiteral("pressed, but the computer is still off")
                                   : QStringLiteral("held, but the computer is still on"))
                : (watch->expectOn ? QStringLiteral("pressed") : QStringLiteral("held"))
                    + QStringLiteral("; its board has not said since");
            tellTheWatch(watch, outcome);
        });
        lookForTheChange(watch);
    });
}

void KvmdDevice::lookForTheChange(const std::shared_ptr<Watch>& watch)
{
    const std::optional<QJsonObject> fresh = freshBoardState();
    if (fresh && boardChanges != watch->changesAtStart && kvmd::boardEnabled(*fresh)) {
        sawTheBoard(watch, kvmd::boardPower(*fresh));
        return;
    }
    ask(boardAsk(), [this, watch](base::Result<QJsonObject> got) {
        if (watch->told)
            return;
        const bool read = got.ok() && kvmd::boardEnabled(got.value());
        sawTheBoard(watch, read ? kvmd::boardPower(got.value()) : std::nullopt);
    });
}

void KvmdDevice::sawTheBoard(const std::shared_ptr<Watch>& watch, std::optional<bool> power)
{
    if (power && *power == watch->expectOn) {
        tellTheWatch(watch, QString());
        return;
    }
    if (power)
        watch->seen = true;
    // The next look: on the next board event or after a while, whichever comes first.
    struct Next {
        bool taken = false;
        QMetaObject::Connection said;
    };
    auto next = std::make_shared<Next>();
    const auto lookAgain = [this, watch, next] {
        if (std::exchange(next->taken, true))
            return;
        disconnect(next->said);
        answerSoon(this, [this, watch] {
            if (!watch->told)
                lookForTheChange(watch);
        });
    };
    if (freshBoardState())
        next->said = connect(this, &KvmdDevice::boardSaid, this, lookAgain);
    QTimer::singleShot(paces.boardLookAgain, this, lookAgain);
}

void KvmdDevice::tellTheWatch(const std::shared_ptr<Watch>& watch, const QString& note)
{
    if (std::exchange(watch->told, true))
        return;
    watch->done(Done{note});
}

} // namespace zorv::core
