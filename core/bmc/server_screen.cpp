#include "core/bmc/server_screen.h"

#include "base/wipe.h"
#include "core/bmc/console_messages.h"
#include "core/bmc/console_words.h"
#include "core/bmc/screen_reader.h"
#include "core/bmc/server_screen_session.h"
#include "core/bmc/usb_reports.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>

namespace zorv::core {

using consoleWords::error;

namespace {

QString say(const char* text)
{
    return QCoreApplication::translate("Console", text);
}

QByteArray bytesOf(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

bool passShaped(const QByteArray& pass)
{
    if (pass.isEmpty() || pass.size() > 128)
        return false;
    for (const char c : pass)
        if (c < '!' || c > '~')
            return false;
    return true;
}

} // namespace

ServerScreen::Session::Session(const line::Road& road, const line::Limits& bounds, std::uint64_t number,
    std::function<void()> givenBack)
    : givenBack(std::move(givenBack)), line(road, bounds), number(number)
{
}

ServerScreen::Session::~Session()
{
    if (auto back = std::move(givenBack))
        back();
}

ServerScreen::ServerScreen(AskWayIn askWayIn, PictureTaker pictureCallback, const Limits& limits, QObject* parent)
    : ServerConsole(parent)
    , askWayIn(std::move(askWayIn))
    , pictureCallback(std::move(pictureCallback))
    , limits(limits)
    , watchdog(new QTimer(this))
    , inputRefusal(error("dropped", say("The server's console was closed")))
    , inputWatch(new QTimer(this))
    , typingTimer(new QTimer(this))
{
    clock.start();
    connect(watchdog, &QTimer::timeout, this, &ServerScreen::watchdogTick);
    connect(inputWatch, &QTimer::timeout, this, &ServerScreen::inputWatchTick);
    typingTimer->setSingleShot(true);
    typingTimer->setTimerType(Qt::PreciseTimer);
    connect(typingTimer, &QTimer::timeout, this, &ServerScreen::typingStep);
    inputEpoch = drawInputEpoch();
    QPointer<ServerScreen> self(this);
    reader = std::make_shared<ScreenReader>(this, [self] {
        if (self)
            self->takePictures();
    }, limits.sizeChangesAllowed);
}

ServerScreen::~ServerScreen()
{
    leaving = true;
    reader->stop();
    hangUp();
    base::wipe(openingMessages);
}

void ServerScreen::useClock(std::function<qint64()> given)
{
    testClock = std::move(given);
}

QThread* ServerScreen::lineThreadForTests() const
{
    return session ? session->line.lineThreadForTests() : nullptr;
}

bool ServerScreen::holdsIncomingForTests() const
{
    return session && session->incomingHeld;
}

qint64 ServerScreen::now() const
{
    return testClock ? testClock() : clock.elapsed();
}

std::optional<base::Error> ServerScreen::state()
{
    if (leaving)
        return error("no_picture", say("This server's screen is not looked at any more"));
    lastLookedAt = now();
    if (waitingForWayIn)
        return error("no_stream", say("Opening the server's console"));
    if (session) {
        if (session->picturesReceived > 0)
            return std::nullopt;
        return error("no_stream", say("Waiting for the server's screen"));
    }
    if (lastFailure && now() < reopenNotBefore)
        return lastFailure;
    if (!givingBack) {
        open();
        return error("no_stream", say("Opening the server's console"));
    }
    return error("no_stream", say("Giving the server's console back"));
}

void ServerScreen::open()
{
    waitingForWayIn = true;
    QPointer<ServerScreen> self(this);
    MayStillUse mayStillUse = [self] { return self && self->waitingForWayIn; };
    Reply reply = [self](base::Result<WayIn> result) {
        if (!self || !self->waitingForWayIn) {
            if (result.ok() && result->givenBack)
                std::move(result).value().givenBack();
            return;
        }
        self->waitingForWayIn = false;
        if (!result.ok()) {
            const base::Error failure = result.takeError();
            self->finish(failure.codeText(), failure.messageText());
            return;
        }
        self->enter(std::move(result).value());
    };
    AskWayIn ask = askWayIn;
    ask(std::move(reply), std::move(mayStillUse));
}

void ServerScreen::enter(WayIn wayIn)
{
    if (!passShaped(wayIn.pass)) {
        base::wipe(wayIn.pass);
        if (auto back = std::move(wayIn.givenBack))
            back();
        finish(QStringLiteral("no_picture"), say("The controller gave no pass for its console"));
        return;
    }
    if (!reconnect)
        reconnect = wayIn.reconnect.value_or(false);

    line::Road road;
    road.url = wayIn.address;
    road.target = "/kvm";
    road.cookie = wayIn.cookie;
    road.pinned = wayIn.knownByCertificate;
    road.pinnedDigest = wayIn.certificate;
    line::Limits bounds;
    bounds.openMs = quint32(limits.lineOpening);
    bounds.outgoingRoom = limits.lineRoom;
    bounds.closeWaitMs = quint32(limits.lineClosing);
    bounds.sendTimeoutMs = limits.lineStall;
    bounds.largestMessage = 8388672;
    bounds.bytesPerSecond = 33554432;
    bounds.messagesPerSecond = 20000;

    if (session) {
        delete session;
        session = nullptr;
    }
    shown = {};
    ++sessionCounter;
    session = new Session(road, bounds, sessionCounter, std::move(wayIn.givenBack));
    Session* s = session;
    s->lastReceivedAt = now();
    s->lastSentAt = now();
    s->sessionText = wayIn.session;

    const auto signIn = buildSignIn(wayIn.pass, wayIn.clientIp, wayIn.serverIp, *reconnect);
    base::wipe(wayIn.pass);
    base::wipe(openingMessages);
    openingMessages = bytesOf(signIn);
    base::wipe(const_cast<std::uint8_t*>(signIn.data()), qint64(signIn.size()));

    s->line.askProtocol("binary");
    connect(&s->line, &DeviceLine::bytesCame, this, &ServerScreen::received);
    connect(&s->line, &DeviceLine::ended, this, [this](line::End why) { lineEnded(int(why)); });
    s->line.open();
    watchdog->start(limits.watchInterval);
}

void ServerScreen::received(const QByteArray& bytes)
{
    Session* s = session;
    if (!s)
        return;
    s->lastReceivedAt = now();
    auto messages = readConsoleMessages(s->messageBuffer, bytes.constData(), std::size_t(bytes.size()));
    if (!messages.ok()) {
        finish(QStringLiteral("bad_response"), say("The controller's console sent ") + messages.error().messageText());
        return;
    }
    QPointer<ServerScreen> self(this);
    const std::uint64_t number = s->number;
    for (const ConsoleMessage& message : messages.value()) {
        handle(message);
        if (!self || !session || session->number != number)
            return;
    }
    if (session->picturesInFlight >= 2) {
        session->line.holdIncoming(true);
        session->incomingHeld = true;
    }
    keepShowing();
}

void ServerScreen::handle(const ConsoleMessage& message)
{
    switch (message.type) {
    case 8:
    case 59:
        closingRule(message);
        break;
    case 10:
        mouseMode(message.body);
        break;
    case 19:
        passAnswer(message);
        break;
    case 22:
        finish(QStringLiteral("in_use"), say("Every console seat of this controller is taken"));
        break;
    case 23:
        if (sendMessage(std::vector<std::uint8_t>(openingMessages.begin(), openingMessages.end())) && session)
            session->openingSent = true;
        break;
    case 25:
        pieceCame(message.body);
        break;
    case 32:
    case 50:
        consoleStatus(message);
        break;
    case 39:
        sendMessage(buildConsoleMessage(11, 1));
        break;
    case 53:
        sendMessage(buildSessionAnswer(session->sessionText));
        break;
    case 57:
        sendMessage(buildConsoleMessage(57, 0));
        break;
    default:
        break;
    }
}

void ServerScreen::passAnswer(const ConsoleMessage& message)
{
    const int answer = message.body.empty() ? 0 : message.body[0];
    if (answer != 1) {
        finish(QStringLiteral("no_picture"), say("The controller refused: ") + consoleWords::refusal(answer));
        return;
    }
    if (session->passAccepted) {
        finish(QStringLiteral("bad_response"), say("The server's console said its pass was taken a second time"));
        return;
    }
    session->passAccepted = true;
    session->passAcceptedAt = now();
    session->attachNotBefore = now() + (message.status == 2 ? limits.attachWait : 0);
}

void ServerScreen::closingRule(const ConsoleMessage& message)
{
    QString reason;
    if (message.type == 59) {
        reason = say("refused, its reason: %1").arg(message.status);
    } else {
        reason = QString::fromStdString(closeReasonText(message.status));
        if (reason.isEmpty())
            reason = say("its reason: %1").arg(message.status);
    }
    const bool timeUp = message.type == 8 && message.status == 9;
    finish(timeUp ? QStringLiteral("console_time_up") : QStringLiteral("dropped"),
        say("The controller ended the console session (%1)").arg(reason));
}

void ServerScreen::consoleStatus(const ConsoleMessage& message)
{
    Session* s = session;
    if (!message.body.empty() && message.body.size() <= 512)
        s->statusPayload = message.body;
    const int kind = message.status & 0xFF;
    const int high = message.status >> 8;
    if (kind == 6 && message.type == 50 && high == 0 && s->passAccepted && !s->keyboardAttached) {
        s->keyboardAttached = true;
        s->heldAtServer = false;
        inputRefusal = error("dropped", say("The server's console changed hands: take its keyboard again"));
        if (!inputWaiters.empty())
            runInputWatch(0);
    } else if (kind == 6 && message.type == 32 && s->keyboardAttached) {
        loseKeyboard();
    } else if (kind == 1) {
        if (!s->statusPayload.empty() && s->echoesSent < limits.statusEchoes) {
            ++s->echoesSent;
            const auto payload = s->statusPayload;
            if (loseKeyboard())
                sendMessage(buildConsoleEcho(payload));
        }
    } else if (kind == 2 || (kind == 4 && (high == 1 || high == 8))) {
        finish(QStringLiteral("console_held"),
            say("Somebody is using this server's console. The wall keeps out of their way, and looks again %1")
                .arg(consoleWords::inMinutes(limits.heldWait)));
    }
}

bool ServerScreen::loseKeyboard()
{
    Session* s = session;
    const bool wasAttached = s->keyboardAttached;
    s->heldAtServer = true;
    s->keyboardAttached = false;
    setRefusal(error("in_use", say("Somebody at the server's own console has its keyboard and mouse now")));
    if (wasAttached)
        return letGoAll();
    s->keysHeld = {};
    s->buttonsHeld = 0;
    return true;
}

void ServerScreen::setRefusal(base::Error refusal)
{
    inputEpoch = drawInputEpoch();
    inputRefusal = std::move(refusal);
    wakeTyping();
}

void ServerScreen::pieceCame(const std::vector<std::uint8_t>& body)
{
    Session* s = session;
    if (now() - lastLookedAt > limits.givenBackAfter) {
        finish(QString(), say("Nobody looks at the server's screen: its console was given back"));
        return;
    }
    auto added = s->assembly.add(body.data(), body.size());
    if (!added.ok()) {
        s->assembly.reset();
        if (++s->unreadablePictures >= limits.unreadablePictures)
            finish(QStringLiteral("no_picture"),
                say("The controller sends a picture this program does not read yet (%1)").arg(added.error().messageText()));
        return;
    }
    if (!added.value())
        return;
    ++s->picturesInFlight;
    reader->push(s->number, std::move(*std::move(added).value()));
}

void ServerScreen::lineEnded(int reason)
{
    Session* s = session;
    if (!s)
        return;
    if (reason == 11 && s->openingSent && !s->passAccepted && reconnect)
        reconnect = !*reconnect;
    s->lineEnded = true;
    const base::Error words = consoleWords::lineEnd(reason);
    finish(words.codeText(), words.messageText());
}

void ServerScreen::watchdogTick()
{
    if (!session) {
        watchdog->stop();
        return;
    }
    if (now() - lastLookedAt > limits.givenBackAfter) {
        finish(QString(), say("Nobody looks at the server's screen: its console was given back"));
        return;
    }
    const qint64 quietFrom = std::max(session->lastReceivedAt, session->letInAgainAt);
    if (!session->incomingHeld && now() - quietFrom > limits.quietAfter) {
        finish(QStringLiteral("dropped"), say("The controller's console went quiet"));
        return;
    }
    keepShowing();
}

void ServerScreen::finish(const QString& code, const QString& message)
{
    const int picturesReceived = session ? session->picturesReceived : 0;
    const qint64 firstPictureAt = session ? session->firstPictureAt : 0;
    hangUp();
    shown = {};
    base::wipe(openingMessages);
    openingMessages.clear();
    watchdog->stop();
    if (code.isEmpty()) {
        lastFailure.reset();
        failuresInARow = 0;
    } else {
        lastFailure = base::Error(code, message);
        if (picturesReceived > 0)
            failuresInARow = 0;
        if (code == QLatin1String("console_time_up") && picturesReceived > 0 &&
            now() - firstPictureAt >= limits.timeUpAge) {
            reopenNotBefore = now();
        } else {
            ++failuresInARow;
            int rest = limits.failureWaits[std::min(failuresInARow, 4) - 1];
            if (code == QLatin1String("console_held"))
                rest = limits.heldWait;
            else if (code == QLatin1String("no_picture"))
                rest = limits.noPictureWait;
            reopenNotBefore = now() + rest;
        }
    }
    std::vector<StillRequest> stills = std::move(stillRequests);
    stillRequests.clear();
    Q_EMIT ended(code, message);
    const base::Error answer = code.isEmpty()
        ? error("no_stream", say("The server's console was given back"))
        : base::Error(code, message);
    for (StillRequest& still : stills)
        still.answer(answer);
}

void ServerScreen::hangUp()
{
    Session* s = session;
    if (!s)
        return;
    session = nullptr;
    QObject::disconnect(&s->line, nullptr, this, nullptr);
    reader->drop(s->number);
    setRefusal(error("dropped", say("The server's console was closed")));
    if (s->lineEnded) {
        s->deleteLater();
        return;
    }
    if (!s->line.isLetIn()) {
        s->line.drop();
        s->deleteLater();
        return;
    }
    // Let go of what is held, say goodbye, and close the line in an orderly way; the session
    // lives on by itself until its line is gone.
    if (s->keysHeld.modifiers != 0 || !s->keysHeld.keys.empty())
        s->line.sendBytes(bytesOf(buildKeyboardReport(0, nullptr, 0, ++s->reportNumber)));
    if (s->buttonsHeld != 0)
        s->line.sendBytes(bytesOf(buildAbsolutePointerReport(0, s->pointerX, s->pointerY, 0, ++s->reportNumber)));
    if (s->openingSent)
        s->line.sendBytes(bytesOf(buildClosing()));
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

void ServerScreen::leave()
{
    waitingForWayIn = false;
    leaving = true;
    hangUp();
    shown = {};
    base::wipe(openingMessages);
    openingMessages.clear();
    watchdog->stop();
    inputWatch->stop();
    typingTimer->stop();
    std::vector<StillRequest> stills = std::move(stillRequests);
    stillRequests.clear();
    std::vector<InputWaiter> waiters = std::move(inputWaiters);
    inputWaiters.clear();
    std::deque<std::unique_ptr<TypingJob>> jobs = std::move(typingJobs);
    typingJobs.clear();
    const base::Error closed = error("dropped", say("The server's console was closed"));
    QPointer<ServerScreen> self(this);
    for (StillRequest& still : stills)
        still.answer(closed);
    for (InputWaiter& waiter : waiters) {
        if (!self)
            return;
        waiter.done(closed);
    }
    for (auto& job : jobs) {
        if (!self)
            return;
        if (job->done)
            job->done(closed);
    }
}

void ServerScreen::watch(int width, std::function<void(base::Result<QByteArray>)> answer)
{
    if (!leaving && session && session->picturesReceived > 0) {
        const std::uint64_t number = ++stillCounter;
        stillRequests.push_back(StillRequest{number, std::move(answer)});
        reader->askSnapshot(session->number, width, number);
        return;
    }
    QTimer::singleShot(0, this, [answer = std::move(answer)] {
        answer(error("no_stream", say("The server's screen is not shown yet")));
    });
}

} // namespace zorv::core
