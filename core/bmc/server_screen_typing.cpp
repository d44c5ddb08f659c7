#include "core/bmc/server_screen.h"

#include "core/bmc/console_words.h"
#include "core/bmc/screen_reader.h"
#include "core/bmc/server_screen_session.h"
#include "core/bmc/console_messages.h"
#include "core/input/key_combination.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <utility>

namespace zorv::core {

using consoleWords::error;

namespace {

QString say(const char* text)
{
    return QCoreApplication::translate("Console", text);
}

} // namespace

void ServerScreen::press(const QString& combination, std::function<bool()> allowed,
    std::function<void(base::Result<void>)> done)
{
    auto keys = parseKeys(combination, say("This server's console"));
    if (!keys.ok()) {
        QTimer::singleShot(0, this, [done = std::move(done), failure = keys.error()] { done(failure); });
        return;
    }
    auto job = std::make_unique<TypingJob>();
    job->strokes.push_back(KeyStroke{keys->modifiers, keys->keys});
    job->hold = limits.combinationHold;
    job->allowed = std::move(allowed);
    job->done = std::move(done);
    queueJob(std::move(job));
}

void ServerScreen::type(const QString& text, std::function<bool()> allowed,
    std::function<void(base::Result<void>)> done, bool enter)
{
    auto strokes = usKeyStrokes(text);
    if (!strokes.ok()) {
        QTimer::singleShot(0, this, [done = std::move(done), failure = strokes.error()] { done(failure); });
        return;
    }
    auto job = std::make_unique<TypingJob>();
    job->strokes = std::move(strokes).value();
    if (enter)
        job->strokes.push_back(KeyStroke{0, {40}});
    job->hold = limits.typingHold;
    job->allowed = std::move(allowed);
    job->done = std::move(done);
    queueJob(std::move(job));
}

void ServerScreen::queueJob(std::unique_ptr<TypingJob> job)
{
    job->id = ++jobCounter;
    const bool wasEmpty = typingJobs.empty();
    typingJobs.push_back(std::move(job));
    if (wasEmpty)
        typingTimer->start(0);
}

void ServerScreen::wakeTyping()
{
    if (!typingJobs.empty() && typingJobs.front()->epoch >= 0)
        typingTimer->start(0);
}

void ServerScreen::typingStep()
{
    if (typingJobs.empty())
        return;
    TypingJob* job = typingJobs.front().get();
    const std::int64_t id = job->id;
    QPointer<ServerScreen> self(this);
    const auto stillFront = [&] { return self && !typingJobs.empty() && typingJobs.front()->id == id; };

    if (!job->started) {
        job->started = true;
        addWaiter([self, id](base::Result<std::int64_t> verdict) {
            if (self)
                self->jobInputCame(id, std::move(verdict));
        }, id);
        return;
    }
    if (job->epoch < 0)
        return;
    if (job->pressed) {
        auto sent = sendKeys(KeysDown{}, job->epoch);
        if (!stillFront())
            return;
        if (!sent.ok()) {
            finishJob(std::move(sent));
            return;
        }
        job->pressed = false;
        job->next += 1;
        typingTimer->start(limits.typingHold);
        return;
    }
    const auto count = std::int64_t(job->strokes.size());
    if (job->next == count) {
        finishJob({});
        return;
    }
    lastLookedAt = now();
    if (job->next > 0 && job->next % limits.typingCheckPeriod == 0 && job->allowed) {
        const bool may = job->allowed();
        if (!stillFront())
            return;
        if (!may) {
            finishJob(error("stopped",
                say("Typing was stopped after %1 of %2 keys: whoever asked for it may no longer do that")
                    .arg(job->next)
                    .arg(count)));
            return;
        }
    }
    const KeyStroke& stroke = job->strokes[std::size_t(job->next)];
    auto sent = sendKeys(KeysDown{stroke.modifiers, stroke.keys}, job->epoch);
    if (!stillFront())
        return;
    if (!sent.ok()) {
        finishJob(std::move(sent));
        return;
    }
    job->pressed = true;
    typingTimer->start(job->hold);
}

void ServerScreen::jobInputCame(std::int64_t id, base::Result<std::int64_t> verdict)
{
    if (typingJobs.empty() || typingJobs.front()->id != id)
        return;
    if (!verdict.ok()) {
        finishJob(verdict.takeError());
        return;
    }
    TypingJob* job = typingJobs.front().get();
    QPointer<ServerScreen> self(this);
    const bool may = !job->allowed || job->allowed();
    // The screen or the job may have gone inside allowed.
    if (!self || typingJobs.empty() || typingJobs.front()->id != id)
        return;
    if (!may) {
        finishJob(error("stopped", say("It was not done: whoever asked for it may no longer do that")));
        return;
    }
    job->epoch = verdict.value();
    typingTimer->start(0);
}

void ServerScreen::finishJob(base::Result<void> result)
{
    typingTimer->stop();
    std::unique_ptr<TypingJob> job = std::move(typingJobs.front());
    typingJobs.pop_front();
    if (!typingJobs.empty())
        typingTimer->start(0);
    if (job->done)
        job->done(std::move(result));
}

void ServerScreen::stopTyping()
{
    typingTimer->stop();
    std::deque<std::unique_ptr<TypingJob>> jobs = std::move(typingJobs);
    typingJobs.clear();
    std::erase_if(inputWaiters, [](const InputWaiter& waiter) { return waiter.tag != 0; });
    QPointer<ServerScreen> self(this);
    if (!jobs.empty() && jobs.front()->pressed) {
        sendKeys(KeysDown{}, jobs.front()->epoch);
        if (!self)
            return;
    }
    for (auto& job : jobs) {
        if (job->done)
            job->done(error("stopped", say("Typing was stopped")));
        if (!self)
            return;
    }
}

void ServerScreen::takePictures()
{
    Session* s = session;
    const std::uint64_t number = s ? s->number : 0;
    ScreenReader::Taken taken = reader->take(number, shown);
    QPointer<ServerScreen> self(this);
    const auto same = [&] { return self && (number == 0 ? !session : session && session->number == number); };

    for (ScreenReader::Still& still : taken.stills) {
        auto it = std::find_if(stillRequests.begin(), stillRequests.end(),
            [&](const StillRequest& r) { return r.number == still.id; });
        if (it == stillRequests.end())
            continue;
        auto answer = std::move(it->answer);
        stillRequests.erase(it);
        if (still.packed.isEmpty())
            answer(error("no_stream", say("The server's screen is not shown yet")));
        else
            answer(std::move(still.packed));
        if (!same())
            return;
    }
    if (!s || taken.outcomes.empty())
        return;
    s->picturesInFlight = std::max(0, s->picturesInFlight - int(taken.outcomes.size()));
    bool changed = false;
    std::optional<base::Error> end;
    for (ScreenReader::Outcome& outcome : taken.outcomes) {
        if (outcome.sizeStorm) {
            end = error("no_picture", say("The controller's screen changes its size more often than a server's does"));
            break;
        }
        if (outcome.blocksDrawn.ok()) {
            s->unreadablePictures = 0;
            s->pictureShown = true;
            if (outcome.blocksDrawn.value() > 0 || s->picturesReceived > 0) {
                if (s->picturesReceived++ == 0)
                    s->firstPictureAt = now();
                changed = true;
            }
            continue;
        }
        changed = changed || (s->picturesReceived > 0 && !taken.changed.empty());
        if (++s->unreadablePictures >= limits.unreadablePictures) {
            end = error("no_picture", say("The controller sends a picture this program does not read yet (%1)")
                                          .arg(outcome.blocksDrawn.error().messageText()));
            break;
        }
    }
    if (changed && pictureCallback) {
        pictureCallback(shown, taken.changed);
        if (!same())
            return;
    }
    if (end) {
        finish(end->codeText(), end->messageText());
        return;
    }
    if (s->picturesInFlight < 2) {
        s->line.holdIncoming(false);
        if (std::exchange(s->incomingHeld, false))
            s->letInAgainAt = now();
    }
    keepShowing();
}

void ServerScreen::keepShowing()
{
    if (!session || !session->pictureShown)
        return;
    if (now() - session->lastSentAt > limits.message60Gap) {
        session->lastSentAt = now();
        sendMessage(buildConsoleMessage(60, 0));
    }
}

} // namespace zorv::core
