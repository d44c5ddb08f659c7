// An RFB screen's input: held keys and the pointer as KeyEvent and PointerEvent messages, and
// the queue that presses key combinations and types texts in paced batches.
#include "core/rfb/rfb_screen.h"

#include "base/utf16_walk.h"
#include "core/input/key_combination.h"
#include "core/input/us_key_strokes.h"
#include "core/net/answer_soon.h"
#include "core/rfb/rfb_requests.h"
#include "core/rfb/rfb_screen_session.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace zorv::core {

namespace {

QString say(const char* text)
{
    return QCoreApplication::translate("RfbScreen", text);
}

base::Error invalid(const QString& message)
{
    return base::Error(QStringLiteral("invalid"), message);
}

base::Error notAllowed()
{
    return base::Error(QStringLiteral("stopped"), say("It was not done: whoever asked for it may no longer do that"));
}

QByteArray keyBytes(const std::vector<rfb::KeyEvent>& events, std::size_t from, std::size_t to)
{
    QByteArray bytes;
    bytes.reserve(qsizetype((to - from) * 8));
    for (std::size_t i = from; i < to; ++i)
        bytes.append(rfb::keyEvent(events[i].keysym, events[i].down));
    return bytes;
}

constexpr int mostCharacters = 2000;

} // namespace

base::Result<void> RfbScreen::sendKeys(const KeysDown& keys, std::int64_t epoch)
{
    if (auto failure = trouble(epoch))
        return *failure;
    lastWanted = now();
    Session* s = session;
    const std::vector<rfb::KeyEvent> events = rfb::keyEventsBetween(s->keysHeld, keys);
    s->keysHeld = keys;
    if (events.empty() || send(keyBytes(events, 0, events.size())))
        return {};
    return trouble(epoch).value_or(endError);
}

base::Result<void> RfbScreen::sendPointer(std::uint8_t buttons, int x, int y, int wheel, std::int64_t epoch)
{
    if (auto failure = trouble(epoch))
        return *failure;
    lastWanted = now();
    Session* s = session;
    s->pointerX = rfb::pointerPixel(x, s->width);
    s->pointerY = rfb::pointerPixel(y, s->height);
    s->buttonsHeld = rfb::rfbButtons(buttons);
    QByteArray bytes;
    if (wheel != 0)
        bytes.append(rfb::pointerEvent(s->pointerX, s->pointerY, std::uint8_t(s->buttonsHeld | (wheel > 0 ? 8 : 16))));
    bytes.append(rfb::pointerEvent(s->pointerX, s->pointerY, s->buttonsHeld));
    if (send(bytes))
        return {};
    return trouble(epoch).value_or(endError);
}

void RfbScreen::releaseHeld(Session& s)
{
    const std::vector<rfb::KeyEvent> events = rfb::keyEventsBetween(s.keysHeld, KeysDown{});
    QByteArray bytes = keyBytes(events, 0, events.size());
    if (s.buttonsHeld != 0)
        bytes.append(rfb::pointerEvent(s.pointerX, s.pointerY, 0));
    s.keysHeld = {};
    s.buttonsHeld = 0;
    if (!bytes.isEmpty())
        s.line.sendBytes(bytes);
}

std::unique_ptr<RfbScreen::TypingJob> RfbScreen::makeJob(std::function<bool()> allowed,
    std::function<void(base::Result<void>)> done)
{
    auto job = std::make_unique<TypingJob>();
    job->allowed = std::move(allowed);
    job->done = std::move(done);
    return job;
}

void RfbScreen::refuseSoon(std::function<void(base::Result<void>)> done, base::Error failure)
{
    answerSoon(this, [done = std::move(done), failure = std::move(failure)] {
        if (done)
            done(failure);
    });
}

void RfbScreen::press(const QString& combination, std::function<bool()> allowed,
    std::function<void(base::Result<void>)> done)
{
    auto job = makeJob(std::move(allowed), std::move(done));
    const QString ownMessage = limits.name.isEmpty() ? QString() : say("There is no %1 key to send to a VNC server");
    auto keys = parseKeys(combination, say("The server's console"), ownMessage);
    if (!keys.ok()) {
        refuseSoon(std::move(job->done), keys.error());
        return;
    }
    std::vector<std::uint8_t> usages;
    for (int bit = 0; bit < 8; ++bit)
        if (keys->modifiers >> bit & 1)
            usages.push_back(std::uint8_t(0xE0 + bit));
    usages.insert(usages.end(), keys->keys.begin(), keys->keys.end());
    if (usages.empty()) {
        refuseSoon(std::move(job->done), invalid(say("Not a valid key combination")));
        return;
    }
    std::vector<std::uint32_t> keysyms;
    for (std::uint8_t usage : usages) {
        const auto keysym = rfb::keysymOfUsage(usage, false);
        if (!keysym) {
            refuseSoon(std::move(job->done), invalid(say("There is no such key to send to the server's console")));
            return;
        }
        keysyms.push_back(*keysym);
    }
    for (std::uint32_t keysym : keysyms)
        job->events.push_back({keysym, true});
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        job->events.push_back({*it, false});
    queueJob(std::move(job));
}

void RfbScreen::type(const QString& text, std::function<bool()> allowed, std::function<void(base::Result<void>)> done,
    bool enter)
{
    auto job = makeJob(std::move(allowed), std::move(done));
    if (limits.usLayout) {
        auto strokes = usKeyStrokes(text);
        if (!strokes.ok()) {
            refuseSoon(std::move(job->done), strokes.error());
            return;
        }
        for (const KeyStroke& stroke : strokes.value()) {
            const bool shifted = (stroke.modifiers & 0x22) != 0;
            const auto keysym = stroke.keys.empty() ? std::nullopt : rfb::keysymOfUsage(stroke.keys.front(), shifted);
            if (!keysym) {
                refuseSoon(std::move(job->done),
                    invalid(say("A character of the text cannot be typed on a US keyboard layout")));
                return;
            }
            if (shifted)
                job->events.push_back({0xFFE1, true});
            job->events.push_back({*keysym, true});
            job->events.push_back({*keysym, false});
            if (shifted)
                job->events.push_back({0xFFE1, false});
        }
    } else {
        std::vector<char32_t> points;
        base::utf16::walk(QStringView(text), [&](char32_t point) { points.push_back(point); },
            [&](char16_t unit) { points.push_back(char32_t(unit)); });
        if (points.empty() || points.size() > std::size_t(mostCharacters)) {
            refuseSoon(std::move(job->done), invalid(say("Text must be 1 to %1 characters").arg(mostCharacters)));
            return;
        }
        int number = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (points[i] == U'\r' && i + 1 < points.size() && points[i + 1] == U'\n')
                continue;
            ++number;
            const auto keysym = rfb::keysymOfCharacter(points[i]);
            if (!keysym) {
                refuseSoon(std::move(job->done),
                    invalid(say("Character %1 of the text cannot be typed on a VNC server").arg(number)));
                return;
            }
            job->events.push_back({*keysym, true});
            job->events.push_back({*keysym, false});
        }
    }
    if (enter) {
        job->events.push_back({0xFF0D, true});
        job->events.push_back({0xFF0D, false});
    }
    queueJob(std::move(job));
}

void RfbScreen::queueJob(std::unique_ptr<TypingJob> job)
{
    job->id = ++jobCounter;
    const bool wasEmpty = typingJobs.empty();
    typingJobs.push_back(std::move(job));
    if (wasEmpty)
        answerSoon(this, [this] { typingStep(); });
}

void RfbScreen::typingStep()
{
    if (typingJobs.empty())
        return;
    TypingJob& job = *typingJobs.front();
    if (!job.started) {
        if (!job.allowed || !job.allowed()) {
            finishJob(notAllowed());
            return;
        }
        job.started = true;
        const std::int64_t id = job.id;
        QPointer<RfbScreen> self(this);
        addWaiter([self, id](base::Result<std::int64_t> verdict) {
            if (!self || self->typingJobs.empty() || self->typingJobs.front()->id != id)
                return;
            if (!verdict.ok()) {
                self->finishJob(verdict.error());
                return;
            }
            self->typingJobs.front()->epoch = verdict.value();
            self->typingStep();
        }, id);
        return;
    }
    if (job.epoch < 0)
        return;
    if (auto failure = trouble(job.epoch)) {
        finishJob(*failure);
        return;
    }
    if (!job.allowed()) {
        finishJob(notAllowed());
        return;
    }
    const std::size_t end = rfb::batchEnd(job.events, job.next, limits.typingBatch);
    const QByteArray bytes = keyBytes(job.events, job.next, end);
    const std::int64_t epoch = job.epoch;
    const std::int64_t id = job.id;
    if (!send(bytes)) {
        if (!typingJobs.empty() && typingJobs.front()->id == id)
            finishJob(trouble(epoch).value_or(endError));
        return;
    }
    job.next = end;
    lastWanted = now();
    if (job.next < job.events.size())
        typingTimer->start(std::max(0, limits.typingPause));
    else
        finishJob({});
}

void RfbScreen::finishJob(base::Result<void> result)
{
    if (typingJobs.empty())
        return;
    std::unique_ptr<TypingJob> job = std::move(typingJobs.front());
    typingJobs.pop_front();
    QPointer<RfbScreen> self(this);
    if (job->done)
        job->done(std::move(result));
    if (self && !self->typingJobs.empty())
        answerSoon(this, [this] { typingStep(); });
}

void RfbScreen::stopTyping()
{
    typingTimer->stop();
    std::deque<std::unique_ptr<TypingJob>> taken = std::move(typingJobs);
    typingJobs.clear();
    std::erase_if(waiters, [](const Waiter& waiter) { return waiter.tag != 0; });
    if (waiters.empty())
        waiterTimer->stop();
    QPointer<RfbScreen> self(this);
    for (auto& job : taken) {
        if (job->done)
            job->done(notAllowed());
        if (!self)
            return;
    }
}

} // namespace zorv::core
