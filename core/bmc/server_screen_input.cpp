#include "core/bmc/server_screen.h"

#include "core/bmc/console_messages.h"
#include "core/bmc/console_words.h"
#include "core/bmc/server_screen_session.h"
#include "core/bmc/usb_reports.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <algorithm>

namespace zorv::core {

using consoleWords::error;

namespace {

QString say(const char* text)
{
    return QCoreApplication::translate("Console", text);
}

bool holds(const std::vector<std::uint8_t>& keys, std::uint8_t usage)
{
    return std::find(keys.begin(), keys.end(), usage) != keys.end();
}

} // namespace

std::optional<base::Result<std::int64_t>> ServerScreen::inputVerdict(const InputWaiter& waiter,
    const std::optional<base::Error>& looked)
{
    const qint64 at = now();
    if (session && session->heldAtServer)
        return base::Result<std::int64_t>(
            error("in_use", say("Somebody at the server's own console has its keyboard and mouse now")));
    if (session && session->keyboardAttached) {
        if (at >= session->attachNotBefore)
            return base::Result<std::int64_t>(inputEpoch);
        if (at < waiter.deadline)
            return std::nullopt;
        return base::Result<std::int64_t>(
            error("no_stream", say("Waiting for the server's keyboard and mouse to be attached")));
    }
    if (looked && !looked->is("no_stream"))
        return base::Result<std::int64_t>(*looked);
    if (session && session->passAcceptedAt >= 0 && at - session->passAcceptedAt > limits.takenElsewhereWait)
        return base::Result<std::int64_t>(error("in_use",
            say("Another session holds this server's console: this program shows its screen and types nothing into it")));
    if (at < waiter.deadline)
        return std::nullopt;
    return base::Result<std::int64_t>(error("no_stream", say("Waiting for the server's console")));
}

void ServerScreen::whenOpen(std::function<void(base::Result<std::int64_t>)> answer)
{
    addWaiter(std::move(answer), 0);
}

void ServerScreen::addWaiter(std::function<void(base::Result<std::int64_t>)> done, std::int64_t tag)
{
    inputWaiters.push_back(InputWaiter{std::move(done), now() + limits.inputWait, tag});
    pumpWaiters();
}

void ServerScreen::pumpWaiters()
{
    if (inputWaiters.empty())
        return;
    const std::optional<base::Error> looked = state();
    std::vector<std::pair<std::function<void(base::Result<std::int64_t>)>, base::Result<std::int64_t>>> answers;
    std::vector<InputWaiter> still;
    for (InputWaiter& waiter : inputWaiters) {
        auto verdict = inputVerdict(waiter, looked);
        if (verdict)
            answers.emplace_back(std::move(waiter.done), std::move(*verdict));
        else
            still.push_back(std::move(waiter));
    }
    inputWaiters = std::move(still);
    if (!inputWaiters.empty() || releasesWaiting())
        runInputWatch(limits.watchInterval);
    else
        inputWatch->stop();
    QPointer<ServerScreen> self(this);
    for (auto& [done, verdict] : answers) {
        done(std::move(verdict));
        if (!self)
            return;
    }
}

void ServerScreen::runInputWatch(int interval)
{
    if (inputWatch->isActive() && inputWatch->interval() == interval)
        return;
    inputWatch->start(interval);
}

void ServerScreen::inputWatchTick()
{
    QPointer<ServerScreen> self(this);
    checkReleases();
    if (!self)
        return;
    pumpWaiters();
    if (!self)
        return;
    if (inputWaiters.empty() && !releasesWaiting())
        inputWatch->stop();
}

std::optional<base::Error> ServerScreen::checkInput(std::int64_t epoch) const
{
    if (!session || !session->keyboardAttached || epoch != inputEpoch)
        return inputRefusal;
    if (now() < session->attachNotBefore)
        return error("no_stream", say("Waiting for the server's keyboard and mouse to be attached"));
    return std::nullopt;
}

std::optional<base::Error> ServerScreen::trouble(std::int64_t epoch) const
{
    if (session && session->keyboardAttached && epoch == inputEpoch)
        return std::nullopt;
    return inputRefusal;
}

bool ServerScreen::sendMessage(const std::vector<std::uint8_t>& bytes)
{
    Session* s = session;
    if (!s)
        return false;
    const std::uint64_t number = s->number;
    if (s->line.sendBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())))) {
        noteSent();
        return true;
    }
    if (session && session->number == number)
        finish(QStringLiteral("dropped"), say("The controller's console stopped taking what is said to it"));
    return false;
}

base::Result<void> ServerScreen::sendReport(const std::vector<std::uint8_t>& bytes, std::int64_t epoch)
{
    QPointer<ServerScreen> self(this);
    if (sendMessage(bytes))
        return {};
    if (self && epoch != inputEpoch)
        return inputRefusal;
    return error("dropped", say("The server's console was closed"));
}

std::vector<std::uint8_t> ServerScreen::keyboardReport(const KeysDown& keys)
{
    return buildKeyboardReport(keys.modifiers, keys.keys.data(), keys.keys.size(), ++session->reportNumber);
}

std::vector<std::uint8_t> ServerScreen::pointerReport(std::uint8_t buttons, int x, int y, int wheel)
{
    return buildAbsolutePointerReport(buttons, x, y, wheel, ++session->reportNumber);
}

base::Result<void> ServerScreen::sendKeys(const KeysDown& keys, std::int64_t epoch)
{
    bool twice = false;
    for (std::size_t i = 0; i < keys.keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.keys.size(); ++j)
            twice = twice || keys.keys[i] == keys.keys[j];
    if (keys.keys.size() > 6 || twice)
        return error("invalid", say("A keyboard holds six keys down at the most, each once"));
    if (auto refused = checkInput(epoch))
        return *refused;

    const KeysDown held = session->keysHeld;
    bool within = (keys.modifiers & ~held.modifiers) == 0;
    for (const std::uint8_t usage : keys.keys)
        within = within && holds(held.keys, usage);
    const bool releaseOnly = within && (keys.modifiers != held.modifiers || keys.keys.size() < held.keys.size());
    KeysDown kept;
    kept.modifiers = held.modifiers & keys.modifiers;
    for (const std::uint8_t usage : held.keys)
        if (holds(keys.keys, usage))
            kept.keys.push_back(usage);
    const bool letsGo = !(kept == held);

    if (!releaseOnly && sendBacklog() > limits.sendBacklog) {
        const base::Error busy = error("busy", say("The server's console stopped taking keys and the mouse"));
        if (!letsGo)
            return busy;
        if (auto sent = sendReport(keyboardReport(kept), epoch); !sent.ok())
            return sent;
        session->keysHeld = kept;
        watchRelease();
        return busy;
    }
    if (auto sent = sendReport(keyboardReport(keys), epoch); !sent.ok())
        return sent;
    session->keysHeld = keys;
    if (letsGo)
        watchRelease();
    return {};
}

base::Result<void> ServerScreen::sendPointer(std::uint8_t buttons, int x, int y, int wheel, std::int64_t epoch)
{
    if (auto refused = checkInput(epoch))
        return *refused;
    if (session->relativeMouse)
        return error("no_input",
            say("This server's mouse is a relative one, and this program moves an absolute one only, so far"));
    const std::uint8_t held = session->buttonsHeld;
    const bool releaseOnly = (buttons & ~held) == 0 && buttons != held;
    const std::uint8_t released = held & ~buttons;

    if (sendBacklog() > limits.sendBacklog) {
        const std::uint8_t kept = held & buttons;
        if (kept != held) {
            if (auto sent = sendReport(pointerReport(kept, session->pointerX, session->pointerY, 0), epoch); !sent.ok())
                return sent;
            session->buttonsHeld = kept;
            watchRelease();
        }
        if (releaseOnly)
            return {};
        return error("busy", say("The server's console stopped taking keys and the mouse"));
    }
    x = std::clamp(x, 0, 32767);
    y = std::clamp(y, 0, 32767);
    if (auto sent = sendReport(pointerReport(buttons, x, y, wheel), epoch); !sent.ok())
        return sent;
    session->buttonsHeld = buttons;
    session->pointerX = x;
    session->pointerY = y;
    if (released != 0)
        watchRelease();
    return {};
}

// A message just handed to the line. One that the line thread has not been seen to take yet
// grows the last such mark rather than adding one.
void ServerScreen::noteSent()
{
    auto& marks = session->sendMarks;
    const qint64 position = session->line.handedOver();
    if (!marks.empty() && marks.back().takenSeenAt < 0 && !marks.back().release)
        marks.back().position = position;
    else
        marks.push_back(Session::SendMark{position});
    if (marks.size() > 64)
        lookAtSent();
}

// Forgets what went out, and notes when what the line thread has taken by now was first seen
// taken: from then on only the console keeps it waiting. A slow GUI thread, or a machine that
// gives the line thread no turn, makes bytes wait before that, and that is not the console's.
void ServerScreen::lookAtSent()
{
    auto& marks = session->sendMarks;
    while (!marks.empty() && session->line.wentOut(marks.front().position))
        marks.pop_front();
    const qint64 at = now();
    for (auto& mark : marks) {
        if (mark.takenSeenAt >= 0)
            continue;
        if (!session->line.taken(mark.position))
            break;
        mark.takenSeenAt = at;
    }
}

qint64 ServerScreen::sendBacklog()
{
    lookAtSent();
    const auto& marks = session->sendMarks;
    if (marks.empty() || marks.front().takenSeenAt < 0)
        return 0;
    return now() - marks.front().takenSeenAt;
}

bool ServerScreen::releasesWaiting() const
{
    if (!session)
        return false;
    return std::any_of(session->sendMarks.begin(), session->sendMarks.end(),
        [](const Session::SendMark& mark) { return mark.release; });
}

void ServerScreen::watchRelease()
{
    if (!session)
        return;
    const qint64 position = session->line.handedOver();
    if (session->line.wentOut(position))
        return;
    auto& marks = session->sendMarks;
    if (marks.empty() || marks.back().position != position)
        marks.push_back(Session::SendMark{position});
    marks.back().release = true;
    if (!inputWatch->isActive()) {
        session->lastReleaseLook = now();
        inputWatch->start(limits.watchInterval);
    }
}

// A release is late when the console has kept it waiting for longer than the deadline since the
// line thread took it. Judged at this screen's turns: after a turn that came more than a
// deadline after the last, what waits is watched afresh, as the screen itself was away.
void ServerScreen::checkReleases()
{
    if (!session)
        return;
    lookAtSent();
    const qint64 at = now();
    const bool away = session->lastReleaseLook >= 0 && at - session->lastReleaseLook > limits.releaseDeadline;
    session->lastReleaseLook = at;
    auto& marks = session->sendMarks;
    bool late = false;
    for (auto& mark : marks) {
        if (mark.takenSeenAt < 0)
            break;
        if (away)
            mark.takenSeenAt = at;
        late = late || (mark.release && at - mark.takenSeenAt > limits.releaseDeadline);
    }
    if (!late)
        return;
    marks.clear();
    QPointer<ServerScreen> self(this);
    Q_EMIT leftDown();
    if (self && session)
        finish(QStringLiteral("dropped"),
            say("The server's console took nothing for so long that a key or a button it was told to let go of may "
               "have stayed down: its session was ended, which lets go of it"));
}

bool ServerScreen::letGoAll()
{
    if (session->keysHeld.modifiers != 0 || !session->keysHeld.keys.empty()) {
        session->keysHeld = {};
        if (!sendMessage(keyboardReport(KeysDown{})))
            return false;
        watchRelease();
    }
    if (session && session->buttonsHeld != 0) {
        session->buttonsHeld = 0;
        if (!sendMessage(pointerReport(0, session->pointerX, session->pointerY, 0)))
            return false;
        watchRelease();
    }
    return true;
}

void ServerScreen::mouseMode(const std::vector<std::uint8_t>& body)
{
    if (body.empty() || (body[0] != 1 && body[0] != 2))
        return;
    session->relativeMouse = body[0] == 1;
    if (session->relativeMouse && session->keyboardAttached && session->buttonsHeld != 0) {
        session->buttonsHeld = 0;
        if (sendMessage(buildRelativePointerReport(0, 0, 0, 0, ++session->reportNumber)))
            watchRelease();
    }
}

} // namespace zorv::core
