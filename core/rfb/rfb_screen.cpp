#include "core/rfb/rfb_screen.h"

#include "base/wipe.h"
#include "core/net/answer_soon.h"
#include "core/rfb/jpeg_pixels.h"
#include "core/rfb/pack_picture.h"
#include "core/rfb/packed_picture_read.h"
#include "core/rfb/rfb_clocks.h"
#include "core/rfb/rfb_options.h"
#include "core/rfb/rfb_requests.h"
#include "core/rfb/rfb_screen_session.h"
#include "core/rfb/rfb_screen_words.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>

namespace zorv::core {

namespace {

QString say(const char* text)
{
    return QCoreApplication::translate("RfbScreen", text);
}

base::Error error(const char* code, const char* text)
{
    return base::Error(QString::fromLatin1(code), say(text));
}

// The line's own schemes for a VNC address: "vncs" is TLS from the first byte, and a VNC
// address without a port means RFB's 5900.
QUrl lineAddress(QUrl url)
{
    const QString scheme = url.scheme();
    if (scheme != u"vnc" && scheme != u"vncs")
        return url;
    if (url.port() < 0)
        url.setPort(5900);
    url.setScheme(scheme == u"vncs" ? QStringLiteral("https") : QStringLiteral("http"));
    return url;
}

} // namespace

RfbScreen::Session::Session(const line::Road& road, const line::Limits& bounds) : line(road, bounds) {}

RfbScreen::Session::~Session()
{
    if (reader)
        reader->stop();
    if (auto back = std::move(givenBack))
        back();
}

RfbScreen::RfbScreen(AskWayIn askWayIn, PictureTaker pictureCallback, Limits givenLimits, QObject* parent)
    : ServerConsole(parent)
    , askWayIn(std::move(askWayIn))
    , pictureCallback(std::move(pictureCallback))
    , limits(std::move(givenLimits))
    , endError(error("dropped", "The server's console was closed"))
    , watchdog(new QTimer(this))
    , pictureTimer(new QTimer(this))
    , pauseTimer(new QTimer(this))
    , waiterTimer(new QTimer(this))
    , typingTimer(new QTimer(this))
{
    clock.start();
    connect(watchdog, &QTimer::timeout, this, &RfbScreen::watchdogTick);
    pictureTimer->setSingleShot(true);
    connect(pictureTimer, &QTimer::timeout, this, &RfbScreen::requestUpdate);
    pauseTimer->setSingleShot(true);
    connect(pauseTimer, &QTimer::timeout, this, &RfbScreen::pauseOver);
    connect(waiterTimer, &QTimer::timeout, this, &RfbScreen::waiterTick);
    typingTimer->setSingleShot(true);
    typingTimer->setTimerType(Qt::PreciseTimer);
    connect(typingTimer, &QTimer::timeout, this, &RfbScreen::typingStep);
}

RfbScreen::~RfbScreen()
{
    opening = false;
    hangUp();
}

void RfbScreen::useClock(std::function<qint64()> given)
{
    testClock = std::move(given);
}

qint64 RfbScreen::now() const
{
    return testClock ? testClock() : clock.elapsed();
}

std::optional<base::Error> RfbScreen::state()
{
    return stateFor(true);
}

std::optional<base::Error> RfbScreen::peek()
{
    return stateFor(false);
}

void RfbScreen::looking()
{
    lookedAt = now();
}

QString RfbScreen::progressText() const
{
    if (limits.name.isEmpty())
        return say("Opening the server's console");
    return say("Connecting to ") + limits.name;
}

std::optional<base::Error> RfbScreen::stateFor(bool viewer)
{
    if (left)
        return error("no_picture", "This server's screen is not looked at any more");
    if (viewer) {
        lastWanted = now();
        if (session && session->handshakeAt >= 0 && !session->requestOutstanding && pictureTimer->isActive()
            && pictureTimer->remainingTime() > requestDelay())
            pictureTimer->start(int(requestDelay()));
    } else {
        lastPeek = now();
    }
    const base::Error progress(QStringLiteral("no_stream"), progressText());
    if (opening)
        return progress;
    if (session) {
        if (viewer ? session->pictureTurns > 0 : session->handshakeAt >= 0)
            return std::nullopt;
        return viewer ? error("no_stream", "Waiting for the server's screen") : progress;
    }
    if (restTrouble && now() < restUntil)
        return restTrouble;
    if (givingBack)
        return error("no_stream", "Giving the server's console back");
    open();
    return progress;
}

void RfbScreen::open()
{
    opening = true;
    QPointer<RfbScreen> self(this);
    StillWanted stillWanted = [self] { return self && self->opening; };
    Answer answer = [self](base::Result<WayIn> result) {
        if (!self || !self->opening) {
            if (result.ok() && result->givenBack)
                std::move(result).value().givenBack();
            return;
        }
        self->opening = false;
        if (!result.ok()) {
            self->finish(result.error());
            return;
        }
        self->entered(std::move(result).value());
    };
    AskWayIn ask = askWayIn;
    ask(std::move(answer), std::move(stillWanted));
}

void RfbScreen::entered(WayIn wayIn)
{
    line::Road road;
    road.url = lineAddress(wayIn.url);
    road.target = wayIn.path;
    road.pinned = wayIn.knownByCertificate;
    road.pinnedDigest = wayIn.certificate;
    road.noCredential = false;
    // One credential goes: the Authorization value when there is one, else the token.
    road.authorization = wayIn.authorization.view().toByteArray();
    road.requestLentWhole = wayIn.requestLentWhole;
    if (road.authorization.isEmpty())
        road.authToken = wayIn.authToken;
    line::Limits bounds;
    bounds.openMs = quint32(limits.lineOpening);
    bounds.outgoingRoom = limits.lineRoom;
    bounds.closeWaitMs = quint32(limits.lineClosing);
    bounds.sendTimeoutMs = 250;
    bounds.largestMessage = limits.largestMessage;
    bounds.bytesPerSecond = 0xA000000;
    bounds.messagesPerSecond = 20000;

    if (session) {
        Session* old = session;
        session = nullptr;
        delete old;
    }
    session = new Session(road, bounds);
    base::wipe(road.authorization);
    Session* s = session;
    s->givenBack = std::move(wayIn.givenBack);
    s->beforePassword = std::move(wayIn.beforePassword);
    s->lastBytesAt = now();

    rfb::Options options;
    options.encodings = {rfb::encodingTight, rfb::encodingZrle, rfb::encodingHextile, rfb::encodingCopyRect,
        rfb::encodingRaw, rfb::encodingDevozidSize, rfb::encodingJpegQuality8};
    options.plainOnly = 0;
    options.securityTypes = wayIn.hasPassword ? std::vector<std::uint8_t>{1, 2} : std::vector<std::uint8_t>{1};
    auto jpeg = std::make_shared<JpegPixels>();
    options.jpeg = [jpeg](std::span<const std::uint8_t> bytes, int w, int h, std::uint8_t* into, std::size_t pitch) {
        return jpeg->decodeInto(bytes, w, h, into, pitch);
    };
    options.rate = limits.cpuRate;
    options.cap = limits.cpuCap;
    options.threshold = 50;
    options.stepLimit = 2000;
    options.overruns = 3;
    options.overrunWindow = 60000;
    options.unaskedUpdates = 2;

    QPointer<RfbScreen> self(this);
    s->reader = RfbReader::make(s, [self, s] {
        if (self && self->session == s)
            self->readerTurn();
    }, std::move(options), wayIn.hasPassword ? std::move(wayIn.password) : base::WipedText());
    // An update's pieces are drawn together once it is whole: a 1080p update comes in a dozen
    // reads, and each hand-over costs this thread a wake-up, a copy and a packed picture.
    s->reader->handOverWholeUpdates(limits.readBacklog);

    if (wayIn.plainBytes) {
        s->line.plainBytes();
        // The server's bytes go from the line thread to the reader without a turn of this
        // thread, which hears of them at most every 100 ms (takenOnLine); the reader decodes
        // them right there while it has nothing else under way, as they lie in that core's
        // cache, instead of waking a thread of the pool for every read.
        std::weak_ptr<RfbReader> reader = s->reader;
        s->line.takeOnLineThread([reader](const QByteArray& bytes) {
            if (const auto held = reader.lock())
                held->feedHere(bytes);
        }, [reader, backlog = limits.readBacklog] {
            const auto held = reader.lock();
            return held && !held->hasFailed() && held->queuedBytes() <= backlog;
        });
    } else if (wayIn.subprotocol.isEmpty()) {
        s->line.askNoProtocol();
    } else {
        s->line.askProtocol(wayIn.subprotocol);
    }

    connect(&s->line, &DeviceLine::letIn, this, [this, s] {
        if (session != s)
            return;
        s->letInAt = s->lastBytesAt = now();
        s->bytesUnreadAt = unreadNow();
    });
    connect(&s->line, &DeviceLine::bytesCame, this, &RfbScreen::received);
    connect(&s->line, &DeviceLine::bytesTaken, this, &RfbScreen::takenOnLine);
    connect(&s->line, &DeviceLine::certificateShown, this, &RfbScreen::certificateShown);
    connect(&s->line, &DeviceLine::ended, this, [this](line::End why) { lineEnded(int(why)); });
    watchdog->start(limits.watchInterval);
    s->line.open();
}

void RfbScreen::received(const QByteArray& bytes)
{
    Session* s = session;
    if (!s)
        return;
    s->lastBytesAt = now();
    s->bytesUnreadAt = unreadNow();
    // Once the client has judged the server, what it sends is not read: the line is held until
    // the session ends, so that its thread takes no more than its read limit meanwhile.
    if (s->reader->hasFailed()) {
        holdIncoming();
        return;
    }
    s->readerBusy = true;
    noteUnread(*s);
    s->reader->feed(bytes);
    if (s->reader->queuedBytes() > limits.readBacklog && !s->held)
        holdIncoming();
}

// The line thread fed the reader itself: the bytes came now as far as the clocks here tell,
// and wait on this program until the reader hands over what became of them.
void RfbScreen::takenOnLine()
{
    Session* s = session;
    if (!s)
        return;
    s->lastBytesAt = now();
    s->bytesUnreadAt = unreadNow();
    if (s->reader->holdsWork()) {
        s->readerBusy = true;
        noteUnread(*s);
    }
    if (s->reader->queuedBytes() > limits.readBacklog && !s->held)
        holdIncoming();
}

void RfbScreen::holdIncoming()
{
    Session* s = session;
    if (s->held)
        return;
    s->line.holdIncoming(true);
    s->held = true;
    s->holdStart = s->lastProgress = now();
    noteUnread(*s);
}

void RfbScreen::releaseIncoming()
{
    Session* s = session;
    if (!s->held)
        return;
    s->line.holdIncoming(false);
    s->held = false;
    noteUnread(*s);
}

// What the server sent and this program has not read yet is no silence of the server's: a
// reader that waits for the thread pool on a loaded machine, or a held line, stops the clocks
// of the time-outs, so that they judge the server by what it did.
void RfbScreen::noteUnread(Session& s)
{
    const bool unread = s.held || s.readerBusy;
    if (unread && s.unreadSince < 0) {
        s.unreadSince = now();
    } else if (!unread && s.unreadSince >= 0) {
        s.unreadTotal += now() - s.unreadSince;
        s.unreadSince = -1;
    }
}

qint64 RfbScreen::unreadNow() const
{
    if (!session)
        return 0;
    return session->unreadTotal + (session->unreadSince >= 0 ? now() - session->unreadSince : 0);
}

void RfbScreen::readerTurn()
{
    Session* s = session;
    if (!s)
        return;
    QPointer<RfbScreen> self(this);
    QPointer<Session> current(s);
    const auto stillHere = [&] { return self && current && self->session == s; };

    RfbReader::Taken taken = s->reader->take();
    s->readerBusy = false;
    noteUnread(*s);
    s->lastProgress = now();

    if (taken.passwordUsed && s->beforePassword) {
        auto check = std::move(s->beforePassword);
        const base::Result<void> verdict = check();
        if (!stillHere())
            return;
        if (!verdict.ok()) {
            finish(verdict.error());
            return;
        }
    }
    if (!s->endedWhileBusy && !taken.outgoing.isEmpty() && !send(taken.outgoing))
        return;
    if (taken.error) {
        finish(readerErrorWords(*taken.error, limits.name));
        return;
    }
    if (s->endedWhileBusy) {
        endWithLineReason(s->savedReason);
        return;
    }

    s->width = taken.width;
    s->height = taken.height;
    if (taken.partialSince != s->readerPartial) {
        s->readerPartial = taken.partialSince;
        if (taken.partialSince) {
            const qint64 age = std::max<qint64>(0, rfb::steadyMs() - *taken.partialSince);
            s->partialSince = std::max<qint64>(0, now() - age);
            s->partialUnreadAt = unreadNow();
        } else {
            s->partialSince = -1;
        }
    }
    if (taken.ready && s->handshakeAt < 0) {
        s->handshakeAt = now();
        openedSinceTrouble = true;
        s->desktopName = taken.desktopName;
        s->version = taken.minorVersion;
        Q_EMIT handshakeOver();
        if (!stillHere())
            return;
        s->epoch = drawInputEpoch();
        QTimer::singleShot(std::max(0, limits.settleDelay), this, [self] {
            if (self)
                self->answerWaiters();
        });
        askUpdate();
        if (!stillHere())
            return;
    }
    if (taken.updates != s->updatesFinished) {
        s->updatesFinished = taken.updates;
        if (s->requestOutstanding) {
            s->requestOutstanding = false;
            s->probeSent = false;
            pictureTimer->start(int(requestDelay()));
        }
    }
    if (taken.wait > 0) {
        s->pauseUntil = now() + taken.wait;
        holdIncoming();
        pictureTimer->stop();
        pauseTimer->start(int(taken.wait));
    }
    for (auto& [number, bytes] : taken.pictures) {
        const auto at = std::find_if(watchers.begin(), watchers.end(), [wanted = number](const Watcher& w) { return w.number == wanted; });
        if (at == watchers.end())
            continue;
        auto answer = std::move(at->answer);
        watchers.erase(at);
        if (bytes.isEmpty())
            answer(error("no_stream", "Waiting for the server's screen"));
        else
            answer(std::move(bytes));
        if (!stillHere())
            return;
    }
    if (!taken.packed.empty())
        keepPacked(taken.packed);
    if (!taken.changed.empty()) {
        ++s->pictureTurns;
        if (pictureCallback) {
            handing = taken.packed;
            pictureCallback(picture, taken.changed);
            if (!self)
                return;
            handing = {};
            if (!stillHere())
                return;
        }
    }
    if (s->pauseUntil >= 0 && now() < s->pauseUntil)
        return;
    if (s->reader->queuedBytes() <= limits.readBacklog / 2)
        releaseIncoming();
}

void RfbScreen::keepPacked(const std::vector<QByteArray>& packed)
{
    for (const QByteArray& one : packed) {
        const auto layout = packedLayout(one);
        if (!layout)
            continue;
        if (layout->whole) {
            // A whole picture: what came before it is gone.
            unpainted.clear();
            unpaintedBytes = 0;
            pictureStale = false;
            picture.width = layout->width;
            picture.height = layout->height;
        } else if (pictureStale || layout->width != picture.width || layout->height != picture.height) {
            continue;
        }
        unpaintedBytes += one.size();
        unpainted.push_back(one);
    }
    // More than a whole packed picture waits: the reader copies it anew when it is looked at.
    if (unpaintedBytes > packedHeadBytes + 8 + qint64(picture.width) * picture.height * 3) {
        unpainted.clear();
        unpaintedBytes = 0;
        pictureStale = true;
    }
}

const bmc::aspeed::Picture& RfbScreen::pictures() const
{
    if (pictureStale) {
        pictureStale = false;
        if (!session || !session->reader->copyPicture(picture))
            picture = {};
    }
    for (const QByteArray& one : unpainted)
        paintPackedPicture(one, picture);
    unpainted.clear();
    unpaintedBytes = 0;
    return picture;
}

void RfbScreen::forgetPicture()
{
    picture = {};
    unpainted.clear();
    unpaintedBytes = 0;
    pictureStale = false;
}

qint64 RfbScreen::requestDelay() const
{
    const qint64 at = now();
    if (lookedAt >= 0 && at - lookedAt < limits.lookedWindow)
        return limits.lookedPace;
    if (limits.idlePace > 0 && at - lastWanted >= limits.idleAfter)
        return limits.idlePace;
    return limits.picturePace;
}

void RfbScreen::askUpdate()
{
    Session* s = session;
    if (!s || s->width <= 0)
        return;
    const bool incremental = !s->firstRequest;
    // Told first: the answer may be read on the line thread before send returns here.
    s->reader->asked();
    if (!send(rfb::updateRequest(incremental, 0, 0, s->width, s->height)) || session != s)
        return;
    s->requestOutstanding = true;
    s->requestAt = now();
    s->requestUnreadAt = unreadNow();
    s->firstRequest = false;
}

void RfbScreen::requestUpdate()
{
    Session* s = session;
    if (!s || s->handshakeAt < 0 || s->requestOutstanding || s->pauseUntil >= 0)
        return;
    askUpdate();
}

void RfbScreen::pauseOver()
{
    Session* s = session;
    if (!s)
        return;
    pauseTimer->stop();
    s->pauseUntil = -1;
    if (s->reader->queuedBytes() <= limits.readBacklog / 2)
        releaseIncoming();
    if (s->handshakeAt >= 0 && !s->requestOutstanding)
        pictureTimer->start(int(requestDelay()));
}

void RfbScreen::finish(const QString& code, const QString& message)
{
    const qint64 at = now();
    Session* s = session;
    const bool lasted = s && s->handshakeAt >= 0 && s->updatesFinished > 0 && at - s->handshakeAt >= limits.sessionLasted;
    const qint64 sinceHandshake = s && s->handshakeAt >= 0 ? at - s->handshakeAt : -1;
    if (!s)
        lastEnding = 0;
    else if (s->letInAt < 0)
        lastEnding = 1;
    else if (lastReason == 11 && !s->line.closeCame())
        lastEnding = 2;
    else
        lastEnding = 3;
    farEnded = s && lastReason == int(line::End::Fell);
    lastReason.reset();

    hangUp();
    forgetPicture();
    watchdog->stop();

    openedSinceTrouble = code.isEmpty();
    if (code.isEmpty()) {
        restTrouble.reset();
        failuresInRow = 0;
        endError = error("dropped", "The server's console was given back");
    } else {
        restTrouble = base::Error(code, message);
        if (retryDelay) {
            restUntil = at + std::max<qint64>(0, retryDelay(code, lasted, sinceHandshake));
        } else if (lasted && code != u"timeout") {
            failuresInRow = 0;
            restUntil = at;
        } else {
            // A time-out ends a session that lasted as the first failure in a row.
            if (lasted)
                failuresInRow = 0;
            ++failuresInRow;
            restUntil = at + limits.failureWaits[std::min(failuresInRow, 4) - 1];
        }
        endError = base::Error(code, message);
    }

    std::vector<Watcher> taken = std::move(watchers);
    watchers.clear();
    QPointer<RfbScreen> self(this);
    Q_EMIT ended(code, message);
    const base::Error answer = code.isEmpty() ? error("no_stream", "The server's console was given back")
                                              : base::Error(code, message);
    for (Watcher& watcher : taken) {
        watcher.answer(answer);
        if (!self)
            return;
    }
}

void RfbScreen::hangUp()
{
    Session* s = session;
    if (!s)
        return;
    session = nullptr;
    QObject::disconnect(&s->line, nullptr, this, nullptr);
    s->reader->stop();
    pictureTimer->stop();
    pauseTimer->stop();
    if (s->lineEnded) {
        s->deleteLater();
        return;
    }
    // A server the client judged is not heard out: a close would read and throw away what it
    // sends on, up to a second's worth of the line's limit.
    if (!s->line.isLetIn() || s->reader->hasFailed()) {
        s->line.drop();
        s->deleteLater();
        return;
    }
    releaseHeld(*s);
    if (!s->line.close()) {
        s->deleteLater();
        return;
    }
    connect(&s->line, &DeviceLine::gone, s, &QObject::deleteLater);
    QCoreApplication* application = QCoreApplication::instance();
    if (application && application->thread() == QThread::currentThread())
        s->setParent(application);
    else
        connect(QThread::currentThread(), &QThread::finished, s, &QObject::deleteLater);
    givingBack = s;
}

void RfbScreen::watch(int width, std::function<void(base::Result<QByteArray>)> answer)
{
    if (!left && session && session->pictureTurns > 0) {
        const std::int64_t number = ++watcherCounter;
        watchers.push_back({number, std::move(answer)});
        session->reader->askPicture(width, number);
        return;
    }
    answerSoon(this, [answer = std::move(answer)] { answer(error("no_stream", "Waiting for the server's screen")); });
}

void RfbScreen::whenOpen(std::function<void(base::Result<std::int64_t>)> answer)
{
    if (left) {
        answerSoon(this, [answer = std::move(answer), failure = endError] { answer(failure); });
        return;
    }
    addWaiter(std::move(answer), 0);
}

void RfbScreen::addWaiter(std::function<void(base::Result<std::int64_t>)> answer, std::int64_t tag)
{
    state();
    waiters.push_back({std::move(answer), now() + limits.inputWait, tag});
    waiterTimer->start(limits.watchInterval);
    answerSoon(this, [this] { answerWaiters(); });
}

void RfbScreen::waiterTick()
{
    if (waiters.empty()) {
        waiterTimer->stop();
        return;
    }
    state();
    answerWaiters();
}

void RfbScreen::answerWaiters()
{
    if (waiters.empty())
        return;
    const qint64 at = now();
    std::optional<base::Result<std::int64_t>> verdict;
    if (session && session->handshakeAt >= 0 && at >= session->handshakeAt + limits.settleDelay)
        verdict = base::Result<std::int64_t>(session->epoch);
    else if (!session && !opening && !givingBack && restTrouble && at < restUntil)
        verdict = base::Result<std::int64_t>(*restTrouble);
    std::vector<Waiter> answered, kept;
    for (Waiter& waiter : waiters) {
        if (verdict || waiter.deadline <= at)
            answered.push_back(std::move(waiter));
        else
            kept.push_back(std::move(waiter));
    }
    waiters = std::move(kept);
    if (waiters.empty())
        waiterTimer->stop();
    QPointer<RfbScreen> self(this);
    for (Waiter& waiter : answered) {
        if (!self)
            return;
        if (verdict)
            waiter.answer(*verdict);
        else
            waiter.answer(error("no_stream", "Waiting for the server's console"));
    }
}

std::optional<base::Error> RfbScreen::trouble(std::int64_t epoch) const
{
    if (session && session->handshakeAt >= 0 && epoch == session->epoch)
        return std::nullopt;
    return endError;
}

void RfbScreen::leave()
{
    opening = false;
    left = true;
    hangUp();
    forgetPicture();
    watchdog->stop();
    waiterTimer->stop();
    typingTimer->stop();
    endError = error("dropped", "The server's console was closed");
    std::vector<Watcher> takenWatchers = std::move(watchers);
    watchers.clear();
    std::vector<Waiter> takenWaiters = std::move(waiters);
    waiters.clear();
    std::deque<std::unique_ptr<TypingJob>> takenJobs = std::move(typingJobs);
    typingJobs.clear();
    const base::Error closed = endError;
    QPointer<RfbScreen> self(this);
    for (Watcher& watcher : takenWatchers) {
        watcher.answer(closed);
        if (!self)
            return;
    }
    for (Waiter& waiter : takenWaiters) {
        waiter.answer(closed);
        if (!self)
            return;
    }
    for (auto& job : takenJobs) {
        if (job->done)
            job->done(closed);
        if (!self)
            return;
    }
}

bool RfbScreen::isOpen() const
{
    return session && session->handshakeAt >= 0;
}

qint64 RfbScreen::openFor() const
{
    return isOpen() ? now() - session->handshakeAt : -1;
}

int RfbScreen::width() const
{
    return session ? session->width : 0;
}

int RfbScreen::height() const
{
    return session ? session->height : 0;
}

QString RfbScreen::devozidName() const
{
    return session ? session->desktopName : QString();
}

int RfbScreen::version() const
{
    return isOpen() ? session->version : 0;
}

std::optional<base::Error> RfbScreen::restingTrouble() const
{
    if (!session && !opening && restTrouble && now() < restUntil)
        return restTrouble;
    return std::nullopt;
}

std::optional<base::Error> RfbScreen::troubleWhileTrying() const
{
    if (left || openedSinceTrouble || isOpen() || restingTrouble())
        return std::nullopt;
    return restTrouble;
}

void RfbScreen::retryNow()
{
    if (restTrouble)
        restUntil = std::min(restUntil, now());
}

} // namespace zorv::core
