#include "core/drivers/jetkvm/jetkvm_viewer.h"

#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_wire.h"
#include "core/secrets/sign_in_words.h"

#include <QCoreApplication>
#include <QDateTime>

#include <array>
#include <chrono>

namespace zorv::core {

namespace {

const char* const statusMethods[] = {"getVideoState", "getUSBState", "getActiveExtension", "getLocalVersion",
                                     "getVirtualMediaState"};

qint64 steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

base::Error endedError()
{
    return base::Error("dropped", "The connection to the JetKVM ended");
}

base::Error notThroughError()
{
    return base::Error("not_through",
                       "The JetKVM answers, but its video does not come through to this PC. Show here tries again.");
}

} // namespace

struct JetKvmViewer::Asking {
    std::array<std::optional<base::Result<json::Value>>, 5> answers;
    StatusAnswer answer;
    int videoEvents = 0;
    QPointer<JetKvmConnection> connection;
    bool sixthAsked = false;
};

JetKvmViewer::JetKvmViewer(JetKvmDevice* owner, std::shared_ptr<JetKvmKept> keptFor, const JetKvmPace& given)
    : device(owner)
    , kept(keptFor ? std::move(keptFor) : std::make_shared<JetKvmKept>())
    , paces(given)
{
    clock.start();
    idleTimer.setInterval(paces.idleCheck);
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        if (connection && watchers == 0 && now() - lastAsked > paces.idleLimit)
            letGoOfConnection();
    });
    idleTimer.start();
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &JetKvmViewer::connectWhenDue);
    oldGoneTimer.setSingleShot(true);
    connect(&oldGoneTimer, &QTimer::timeout, this, [this] {
        disconnect(oldGoneWatch);
        lastError = base::Error("not_connected", "The JetKVM is taking too long to connect");
        notBefore = now() + paces.reconnectPause;
        settleResume(*lastError);
        if (watchers > 0)
            retryTimer.start(paces.reconnectPause);
    });
    connectTimer.setSingleShot(true);
    connect(&connectTimer, &QTimer::timeout, this, [this] {
        settle(base::Error("timeout", "The JetKVM is taking too long to connect"), true);
    });
}

JetKvmViewer::~JetKvmViewer()
{
    disconnect(oldGoneWatch);
    settleResume(base::Error("stopped",
                             "It was not shown here: the connection to the JetKVM was let go of first. Show it here again."));
    settle(base::Error("dropped", "The connection to the JetKVM was let go of"), true);
    dying = true;
    letGoOfConnection();
}

bool JetKvmViewer::ready() const
{
    return connection && connection->rpcIsOpen() && !connection->isClosed() && !connection->isTaken();
}

void JetKvmViewer::connectWhenDue()
{
    if (kept->inUse || kept->untold || !device || connection || oldGoneTimer.isActive()
        || (kept->notThrough && watchers == 0))
        return;
    if (now() >= notBefore) {
        const qint64 wait = device->waitLeft();
        if (wait < 1) {
            if (kept->newest) {
                oldGoneWatch = connect(kept->newest, &QObject::destroyed, this, [this] {
                    disconnect(oldGoneWatch);
                    oldGoneTimer.stop();
                    QTimer::singleShot(0, this, &JetKvmViewer::connectWhenDue);
                });
                oldGoneTimer.start(paces.oldGoneLimit);
                return;
            }
            return makeConnection();
        }
        if (watchers > 0 && !retryTimer.isActive())
            retryTimer.start(int(wait));
        return;
    }
    if (watchers > 0 && !retryTimer.isActive())
        retryTimer.start(int(notBefore - now()));
}

void JetKvmViewer::makeConnection()
{
    const quint64 serial = ++kept->lastSerial;
    kept->newestSerial = serial;
    kept->offerWent = false;
    kept->newestLetGo = false;
    connection = std::make_unique<JetKvmConnection>(device, serial, paces, kept);
    hasOpened = false;
    kept->newest = connection.get();
    JetKvmConnection* made = connection.get();
    connect(made, &JetKvmConnection::offerWent, this, [this, serial] {
        if (kept->newestSerial == serial)
            kept->offerWent = true;
    });
    connect(made, &JetKvmConnection::opened, this, &JetKvmViewer::opened);
    connect(made, &JetKvmConnection::pictureCame, this, [this](const QByteArray& annexB, bool key, qint64 arrivedUs) {
        if (key) {
            keyFrame = annexB;
            keyFrameArrivedUs = arrivedUs;
        }
        since.add(annexB, key, arrivedUs);
        lastPictureUs = arrivedUs;
        if (watchers > 0)
            Q_EMIT pictureCame(annexB, key, arrivedUs);
    });
    connect(made, &JetKvmConnection::videoSaid, this, [this, made] {
        if (made->videoIsReady())
            videoReady = made->videoIsReady();
    });
    connect(made, &JetKvmConnection::takenByAnother, this, [this, serial] { taken(serial); });
    connect(made, &JetKvmConnection::keysReadied, this, [this] { settle(std::nullopt, true); });
    connect(made, &JetKvmConnection::ended, this,
            [this, serial](const QString& code, const QString& message) { ended(serial, code, message); });
    made->start();
}

void JetKvmViewer::opened()
{
    lastError.reset();
    hasOpened = true;
    kept->notThrough = false;
    kept->untold = false;
    kept->heldSince = 0;
    settleResume(Done());
    settle(std::nullopt, false);
}

void JetKvmViewer::taken(quint64 serial)
{
    if (serial == kept->newestSerial || !kept->offerWent || kept->newestLetGo) {
        const bool before = kept->inUse;
        kept->inUse = true;
        if (!before || !kept->heldSince)
            kept->heldSince = QDateTime::currentMSecsSinceEpoch();
        letGoOfConnection();
        settleResume(JetKvmConnection::takenError());
        settle(JetKvmConnection::takenError(), true);
        if (!before)
            Q_EMIT steppedAside();
        return;
    }
    if (connection && connection->serial() == serial)
        letGoOfConnection();
}

void JetKvmViewer::ended(quint64 serial, const QString& code, const QString& message)
{
    if (!connection || connection->serial() != serial)
        return;
    if (code == u"in_use")
        return taken(serial);
    const base::Error error(code, message);
    settle(error, true);
    if (!connection->renewal().isEmpty()) {
        letGoOfConnection();
        lastError.reset();
        notBefore = 0;
        if (watchers > 0)
            retryTimer.start(0);
        return;
    }
    lastError = error;
    if (serial == kept->newestSerial && kept->offerWent && !hasOpened)
        kept->notThrough = true;
    if (serial == kept->newestSerial && connection->endedUntold()) {
        // A plain drop or a taking whose word was lost: which, nothing tells. The card says
        // only that its video does not come through, and nothing is opened by itself.
        kept->notThrough = true;
        kept->untold = true;
        letGoOfConnection();
        settleResume(notThroughError());
        return;
    }
    letGoOfConnection();
    qint64 pause = paces.reconnectPause;
    if (device && isReachError(error)) {
        device->noteFailure(error);
        notBefore = 0;
        pause = std::max<qint64>(1, device->waitLeft());
    } else if (device && error.is("another_machine")) {
        notBefore = now() + paces.anotherMachinePause;
        settleResume(error);
        Q_EMIT anotherAnswers(message);
        return;
    } else {
        notBefore = now() + paces.reconnectPause;
    }
    settleResume(error);
    if (watchers > 0)
        retryTimer.start(int(pause));
}

void JetKvmViewer::letGoOfConnection()
{
    if (!connection)
        return;
    const quint64 serial = connection->serial();
    if (serial == kept->newestSerial)
        kept->newestLetGo = true;
    disconnect(connection.get(), nullptr, this, nullptr);
    lostBefore += connection->picturesLost();
    brokenBefore += connection->brokenPictures();
    since.clear();
    JetKvmConnection::letGo(std::move(connection));
    hasOpened = false;
    if (!dying)
        Q_EMIT connectionOver(serial);
}

void JetKvmViewer::withConnection(bool needKeys, Connected answer)
{
    if (kept->inUse) {
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer(JetKvmConnection::takenError()); });
        return;
    }
    if (kept->untold) {
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer(notThroughError()); });
        return;
    }
    if (device)
        device->takeSessionBack();
    if (!ready() || (needKeys && !connection->areKeysReady())) {
        lastAsked = now();
        if (device && device->anotherMachineVerdict())
            notBefore = 0;
        waiters.append({needKeys, std::move(answer)});
        if (!connectTimer.isActive())
            connectTimer.start(paces.connectLimit);
        connectWhenDue();
        return;
    }
    QTimer::singleShot(0, this, [this, needKeys, answer = std::move(answer)] {
        JetKvmConnection* now = connection.get();
        if (now && now->rpcIsOpen() && !now->isClosed() && (!needKeys || now->areKeysReady()))
            return answer(QPointer<JetKvmConnection>(now));
        answer(endedError());
    });
}

void JetKvmViewer::settle(const std::optional<base::Error>& error, bool all)
{
    if (waiters.isEmpty())
        return;
    QList<Waiter> staying;
    QList<Waiter> settled;
    for (Waiter& waiter : waiters) {
        if (error || all || !waiter.needKeys)
            settled.append(std::move(waiter));
        else
            staying.append(std::move(waiter));
    }
    waiters = std::move(staying);
    if (waiters.isEmpty())
        connectTimer.stop();
    for (const Waiter& waiter : settled)
        deliver(waiter, error);
}

void JetKvmViewer::deliver(const Waiter& waiter, const std::optional<base::Error>& error)
{
    const QPointer<JetKvmConnection> now = connection.get();
    QTimer::singleShot(0, QCoreApplication::instance(), [waiter, error, now] {
        if (error)
            return waiter.answer(*error);
        if (now && now->rpcIsOpen() && !now->isClosed() && (!waiter.needKeys || now->areKeysReady()))
            return waiter.answer(now);
        waiter.answer(endedError());
    });
}

void JetKvmViewer::settleResume(const base::Result<Done>& result)
{
    const auto taken = std::exchange(resumeWaiters, {});
    if (!taken.isEmpty() && !result.ok()) {
        if (savedInUse)
            kept->inUse = true;
        if (savedNotThrough)
            kept->notThrough = true;
    }
    savedInUse = false;
    savedNotThrough = false;
    for (const auto& call : taken)
        QTimer::singleShot(0, QCoreApplication::instance(), [call, result] { call(result); });
}

void JetKvmViewer::resume(std::function<void(base::Result<Done>)> answer)
{
    if (resumeWaiters.isEmpty()) {
        savedInUse = kept->inUse;
        savedNotThrough = kept->notThrough;
    }
    kept->inUse = false;
    kept->notThrough = false;
    kept->untold = false;
    lastError.reset();
    notBefore = 0;
    if (device) {
        device->forgetTrouble();
        device->takeSessionBack();
    }
    lastAsked = now();
    if (ready()) {
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer(Done()); });
        return;
    }
    resumeWaiters.append(std::move(answer));
    connectWhenDue();
}

void JetKvmViewer::deviceWentAway()
{
    savedInUse = false;
    kept->heldSince = 0;
    if (!kept->inUse && !kept->untold)
        return;
    kept->inUse = false;
    kept->untold = false;
    notBefore = 0;
    if (watchers > 0 && !retryTimer.isActive())
        retryTimer.start(int(std::max<qint64>(1, device ? device->waitLeft() : 0)));
}

void JetKvmViewer::watch()
{
    lastAsked = now();
    if (device && device->anotherMachineVerdict())
        notBefore = 0;
    // Nothing is held back while nobody watches: a viewer that comes starts from the pictures
    // kept since the last key picture, for the JetKVM sends no key picture on request.
    ++watchers;
    connectWhenDue();
}

void JetKvmViewer::unwatch()
{
    lastAsked = now();
    if (watchers > 0)
        --watchers;
}

void JetKvmViewer::askKeyFrame()
{
    if (connection)
        connection->askKeyFrame();
}

BrokenPictures JetKvmViewer::brokenPictures() const
{
    BrokenPictures all = brokenBefore;
    if (connection)
        all += connection->brokenPictures();
    return all;
}

quint64 JetKvmViewer::picturesLost() const
{
    return lostBefore + (connection ? connection->picturesLost() : 0);
}

void JetKvmViewer::noteAsked()
{
    lastAsked = now();
}

base::Result<Snapshot> JetKvmViewer::snapshot()
{
    lastAsked = now();
    if (kept->inUse) {
        if (device && device->anotherMachineVerdict())
            return *device->anotherMachineVerdict();
        return JetKvmConnection::takenError();
    }
    if (!ready()) {
        connectWhenDue();
        if (device && device->anotherMachineVerdict())
            return *device->anotherMachineVerdict();
        if (kept->notThrough && (watchers == 0 || kept->untold))
            return notThroughError();
        if (device) {
            if (std::optional<base::Error> held = device->heldFailure())
                return *held;
        }
        if (lastError && now() < notBefore)
            return *lastError;
        return base::Error("no_stream", "Connecting to the JetKVM");
    }
    if (connection->videoIsReady().has_value() && !*connection->videoIsReady()) {
        Snapshot dark;
        dark.picture = keyFrame;
        return dark;
    }
    const qint64 nowUs = steadyUs();
    if (keyFrame.isEmpty()
        || (connection->readySince() != 0
            && keyFrameArrivedUs < connection->readySince() + qint64(paces.readyGrace) * 1000))
        return base::Error("no_stream", "Waiting for the JetKVM's video");
    Snapshot shown;
    shown.picture = keyFrame;
    shown.signal = true;
    // The stream runs on, but its key pictures are far apart (or it made only its first): the
    // last one is shown for what it is, a still of that age.
    // While a console watches the live stream and its pictures come, the card's picture stands
    // for that stream: it does not age by the spacing of the key pictures.
    const qint64 gapUs = qint64(paces.pictureGapLimit) * 1000;
    const bool watchedLive = watchers > 0 && nowUs - lastPictureUs <= gapUs;
    const qint64 ageUs = nowUs - keyFrameArrivedUs;
    if (ageUs > gapUs && !watchedLive) {
        shown.still = true;
        shown.age = int(ageUs / 1000000);
    }
    return shown;
}

bool JetKvmViewer::askStatus(StatusAnswer answer)
{
    if (!ready())
        return false;
    auto asking = std::make_shared<Asking>();
    asking->answer = std::move(answer);
    asking->videoEvents = connection->videoEventCount();
    asking->connection = connection.get();
    for (int i = 0; i < 5; ++i) {
        connection->ask(QString::fromLatin1(statusMethods[i]), {},
                        [self = QPointer<JetKvmViewer>(this), asking, i](base::Result<json::Value> got) {
                            asking->answers[size_t(i)] = std::move(got);
                            if (self)
                                self->statusAnswered(asking);
                        });
    }
    return true;
}

void JetKvmViewer::statusAnswered(const std::shared_ptr<Asking>& asking)
{
    for (const auto& answer : asking->answers) {
        if (!answer)
            return;
    }
    if (asking->sixthAsked)
        return;
    const base::Result<json::Value>& extension = *asking->answers[2];
    const bool atx = extension.ok() && extension.value().kind == json::Kind::String
        && extension.value().text == u"atx-power";
    if (atx && asking->connection) {
        asking->sixthAsked = true;
        asking->connection->ask(QStringLiteral("getATXState"), {},
                                [self = QPointer<JetKvmViewer>(this), asking](base::Result<json::Value> got) {
                                    if (!self)
                                        return;
                                    const std::optional<Status> status = self->built(*asking, got);
                                    asking->answer(status, asking->answers[4]);
                                });
        return;
    }
    const std::optional<Status> status = built(*asking, std::nullopt);
    asking->answer(status, asking->answers[4]);
}

std::optional<Status> JetKvmViewer::built(const Asking& asking, const std::optional<base::Result<json::Value>>& atx)
{
    Status status;
    status.about.model = QStringLiteral("JetKVM");
    bool inUse = kept->inUse;
    for (const auto& answer : asking.answers)
        inUse = inUse || (answer && !answer->ok() && answer->error().is("in_use"));
    if (inUse) {
        const base::Error taken = JetKvmConnection::takenError();
        status.state = QStringLiteral("busy");
        status.error = {taken.codeText(), taken.messageText()};
        return status;
    }
    const base::Result<json::Value>& video = *asking.answers[0];
    const JetKvmConnection* now = connection.get();
    const bool connectionReady = now && now == asking.connection && now->rpcIsOpen() && !now->isClosed();
    if (!video.ok() && (video.error().is("timeout") || video.error().is("dropped"))) {
        if (!connectionReady)
            return std::nullopt;
        status.state = QStringLiteral("offline");
        status.error = {video.error().codeText(), video.error().messageText()};
        return status;
    }
    bool signal = !keyFrame.isEmpty();
    int width = 0;
    int height = 0;
    const auto sizeOf = [](const json::Value* value) {
        if (!value || value->kind != json::Kind::Number || value->number < 1 || value->number >= 100001)
            return 0;
        return int(value->number);
    };
    if (now && now->videoEventCount() != asking.videoEvents) {
        if (now->videoIsReady())
            signal = *now->videoIsReady();
        width = now->width();
        height = now->height();
    } else if (video.ok() && video.value().kind == json::Kind::Object) {
        const json::Value* ready = video.value().find(u"ready");
        if (ready && ready->kind == json::Kind::Bool)
            signal = ready->boolean;
        else if (now && now->videoIsReady())
            signal = *now->videoIsReady();
        width = sizeOf(video.value().find(u"width"));
        height = sizeOf(video.value().find(u"height"));
    } else if (now && now->videoIsReady()) {
        signal = *now->videoIsReady();
    }
    videoReady = signal;
    status.state = signal ? QStringLiteral("online") : QStringLiteral("no_signal");
    status.video.signal = signal;
    status.video.width = width;
    status.video.height = height;
    const base::Result<json::Value>& usb = *asking.answers[1];
    if (usb.ok() && usb.value().kind == json::Kind::String)
        status.usb.keyboard = usb.value().text == u"configured";
    const base::Result<json::Value>& version = *asking.answers[3];
    if (version.ok() && version.value().kind == json::Kind::Object) {
        const json::Value* app = version.value().find(u"appVersion");
        status.about.version = app && app->kind == json::Kind::String ? jetkvm::shortTextOf(app, 40) : QString();
    }
    if (atx) {
        status.atx.enabled = true;
        if (atx->ok() && atx->value().kind == json::Kind::Object) {
            const json::Value* power = atx->value().find(u"power");
            if (power && power->kind == json::Kind::Bool)
                status.atx.power = power->boolean;
        }
    }
    return status;
}

} // namespace zorv::core
