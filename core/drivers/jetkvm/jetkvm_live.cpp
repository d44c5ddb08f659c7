#include "core/drivers/jetkvm/jetkvm_live.h"

#include "base/error.h"
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "core/net/answer_soon.h"
#include "core/video/h264_units.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace zorv::core {

namespace {

const QString connectionEnded = QStringLiteral("The connection to the JetKVM ended. Take keyboard and mouse again.");

// A handle catching up is handed pictures on a tick, at a pace by the time that passed that its
// decoder keeps up with on a busy machine (a software decoder, drawing in software too: about
// 90 pictures a second at 1920 × 1080, at most 240 of smaller ones), a few at a time, so that
// the engine's queue of 64 pictures never fills and lets them go.
constexpr int catchUpTickMs = 4;
constexpr int mostRestarts = 4;
// How often the handles are told that pictures come broken.
constexpr int brokenCheckMs = 100;

double catchUpRate(QSize size)
{
    const double pixels = std::max(1, size.width()) * double(std::max(1, size.height()));
    return std::clamp(190e6 / pixels, 30.0, 240.0);
}

// The size an SPS in front of a key picture gives, if one is there and fits.
std::optional<QSize> pictureSizeOf(const QByteArray& annexB)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(annexB.constData());
    for (const H264Unit& unit : h264Units(bytes, size_t(annexB.size()))) {
        if (unit.size == 0 || (unit.data[0] & 0x1f) != 7)
            continue;
        const H264Params sps = h264ParameterSet(unit.data, unit.size, true, 4096, 2304);
        if (!sps.valid || sps.codedWidth < 1 || sps.codedHeight < 1 || sps.codedWidth > 4096
            || sps.codedHeight > 2304 || sps.width == 0 || sps.height == 0)
            continue;
        return QSize(int(sps.width), int(sps.height));
    }
    return std::nullopt;
}

qint64 steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

JetKvmLive::JetKvmLive(JetKvmViewer* source, Clock givenClock)
    : viewer(source)
    , clock(std::move(givenClock))
{
    catchUpTimer.setInterval(catchUpTickMs);
    catchUpTimer.setTimerType(Qt::PreciseTimer);
    connect(&catchUpTimer, &QTimer::timeout, this, &JetKvmLive::catchUp);
    brokenTimer.setInterval(brokenCheckMs);
    connect(&brokenTimer, &QTimer::timeout, this, &JetKvmLive::checkBroken);
    connect(source, &JetKvmViewer::pictureCame, this, &JetKvmLive::pictureCame);
    connect(source, &JetKvmViewer::steppedAside, this, [this] {
        const base::Error taken = JetKvmConnection::takenError();
        closeAll(taken.codeText(), taken.messageText());
    });
    connect(source, &JetKvmViewer::anotherAnswers, this,
            [this](const QString& message) { closeAll(QStringLiteral("another_machine"), message); });
    connect(source, &JetKvmViewer::connectionOver, this, [this](quint64 serial) {
        if (controller && given && serial == controlSerial)
            takeAway(QStringLiteral("dropped"), connectionEnded);
    });
}

JetKvmLive::~JetKvmLive()
{
    if (controller && given)
        releaseEverything();
    for (const Open& open : std::exchange(handles, {})) {
        open.handle->live.clear();
        if (viewer)
            viewer->unwatch();
    }
}

std::unique_ptr<Live> JetKvmLive::openHandle(Live::Need)
{
    auto handle = std::make_unique<Handle>(this);
    const bool inUse = viewer && viewer->keptRecord()->inUse;
    if (!ended && viewer && !inUse) {
        Open open;
        open.handle = handle.get();
        handle->came.known = true;
        handle->brokenAtStart = viewer->brokenPictures();
        if (handles.isEmpty())
            brokenSeen = handle->brokenAtStart.pictures;
        // The stream runs already: the pictures since its last key picture come first.
        open.catchUp.start(viewer->sinceKey(), nowUs());
        if (!open.catchUp.isEmpty())
            open.size = pictureSizeOf(open.catchUp.first().annexB).value_or(QSize());
        handles.append(open);
        viewer->watch();
        brokenTimer.start();
        if (!open.catchUp.isEmpty())
            catchUpTimer.start();
        answerSoon(handle.get(), [opened = handle.get()] {
            if (opened->isOpen())
                Q_EMIT opened->opened();
        });
        return handle;
    }
    handle->live.clear();
    if (inUse && !ended) {
        const base::Error taken = JetKvmConnection::takenError();
        handle->postClosed(taken.codeText(), taken.messageText());
    } else {
        handle->postClosed(endCode, endMessage);
    }
    return handle;
}

void JetKvmLive::end(const base::Error& error)
{
    if (ended)
        return;
    ended = true;
    endCode = error.codeText();
    endMessage = error.messageText();
    closeAll(endCode, endMessage);
    viewer.clear();
}

bool JetKvmLive::holdsControl() const
{
    return !ended && controller && given;
}

void JetKvmLive::closeAll(const QString& code, const QString& message)
{
    if (controller) {
        if (given)
            releaseEverything();
        clearControl();
    }
    for (const Open& open : std::exchange(handles, {})) {
        open.handle->arrivals();
        open.handle->live.clear();
        if (viewer)
            viewer->unwatch();
        open.handle->postClosed(code, message);
    }
    brokenTimer.stop();
}

bool JetKvmLive::listed(const Handle* handle) const
{
    return std::any_of(handles.begin(), handles.end(), [handle](const Open& open) { return open.handle == handle; });
}

void JetKvmLive::detach(Handle* handle)
{
    handle->arrivals();
    handle->live.clear();
    if (!listed(handle))
        return;
    if (controller == handle) {
        if (given)
            releaseEverything();
        clearControl();
    }
    handles.removeIf([handle](const Open& open) { return open.handle == handle; });
    if (handles.isEmpty())
        brokenTimer.stop();
    if (viewer)
        viewer->unwatch();
}

void JetKvmLive::pictureCame(const QByteArray& annexB, bool key, qint64 arrivedUs)
{
    const PicturesSinceKey::Kept kept{annexB, key, arrivedUs};
    QList<QPointer<Handle>> walk;
    for (const Open& open : handles)
        walk.append(open.handle);
    const QPointer<JetKvmLive> alive(this);
    for (const QPointer<Handle>& handle : walk) {
        if (!alive)
            return;
        Open* open = openOf(handle);
        if (!open)
            continue;
        ++handle->came.pictures;
        handle->came.bytes += quint64(annexB.size());
        handle->came.lastUs = std::max<qint64>(handle->came.lastUs, arrivedUs);
        if (key && !open->catchUp.isEmpty()) {
            // A new span: what was still behind is no longer needed to reach the live pictures.
            handle->unshown += quint64(open->catchUp.giveUp());
        }
        if (key) {
            open->restarts = 0;
            open->slower = 1;
        }
        if (!open->catchUp.isEmpty())
            queueBehind(*open, kept);
        else
            give(handle, kept);
    }
}

JetKvmLive::Open* JetKvmLive::openOf(const Handle* handle)
{
    if (!handle)
        return nullptr;
    const auto found = std::find_if(handles.begin(), handles.end(),
                                    [handle](const Open& open) { return open.handle == handle; });
    return found == handles.end() ? nullptr : &*found;
}

bool JetKvmLive::give(const QPointer<Handle>& handle, const PicturesSinceKey::Kept& kept)
{
    Open* open = openOf(handle);
    if (!open)
        return false;
    QSize size = open->size;
    if (kept.key)
        size = pictureSizeOf(kept.annexB).value_or(size);
    open->given(kept.key);
    if (!open->videoSent || size != open->size) {
        if (!kept.key) {
            // Nothing before the next key picture can be decoded here.
            ++handle->unshown;
            tell(handle, *open);
            return openOf(handle) != nullptr;
        }
        open->videoSent = true;
        open->size = size;
        if (!handle->counting && viewer) {
            handle->counting = true;
            handle->lostAtStart = viewer->picturesLost();
        }
        Live::Video video;
        video.h264 = true;
        video.width = size.width();
        video.height = size.height();
        Q_EMIT handle->videoChanged(video);
        open = openOf(handle);
        if (!open)
            return false;
    }
    tell(handle, *open);
    open = openOf(handle);
    if (!open)
        return false;
    Live::Picture picture;
    picture.h264 = true;
    picture.keyFrame = kept.key;
    picture.stampUs = steadyUs();
    picture.data = kept.annexB;
    picture.arrivedUs = kept.arrivedUs;
    picture.number = ++open->pictures;
    Q_EMIT handle->pictureCame(picture);
    return openOf(handle) != nullptr;
}

void JetKvmLive::queueBehind(Open& open, const PicturesSinceKey::Kept& kept)
{
    const qsizetype behind = open.catchUp.size();
    if (open.catchUp.queue(kept))
        return;
    // It cannot catch up within the bound: what it was not given yet is lost to it, and it
    // starts again at the next key picture.
    open.handle->unshown += quint64(behind);
    open.videoSent = false;
    give(open.handle, kept);
}

void JetKvmLive::catchUp()
{
    QList<QPointer<Handle>> walk;
    for (const Open& open : handles) {
        if (!open.catchUp.isEmpty())
            walk.append(open.handle);
    }
    const QPointer<JetKvmLive> alive(this);
    for (const QPointer<Handle>& handle : walk) {
        Open* open = alive ? openOf(handle) : nullptr;
        if (!open)
            continue;
        for (const PicturesSinceKey::Kept& next : open->catchUp.due(nowUs(), catchUpRate(open->size) / open->slower)) {
            if (!give(handle, next) || !alive)
                break;
        }
    }
    if (alive && std::none_of(handles.begin(), handles.end(), [](const Open& open) { return !open.catchUp.isEmpty(); }))
        catchUpTimer.stop();
}

void JetKvmLive::checkBroken()
{
    if (!viewer)
        return;
    const quint64 broken = viewer->brokenPictures().pictures;
    if (broken == std::exchange(brokenSeen, broken))
        return;
    QList<QPointer<Handle>> walk;
    for (Open& open : handles) {
        if (open.broken())
            walk.append(open.handle);
    }
    for (const QPointer<Handle>& handle : walk) {
        if (const Open* open = openOf(handle))
            tell(handle, *open);
    }
}

void JetKvmLive::startOverFromKey(Handle* handle)
{
    Open* open = openOf(handle);
    if (!open || !viewer)
        return;
    const QList<PicturesSinceKey::Kept>& run = viewer->sinceKey();
    if (open->restarts >= mostRestarts || run.isEmpty()) {
        // Nothing kept mends it: it shows nothing new until the JetKVM's next key picture, and
        // nothing still behind can be decoded.
        open->waitsForKey = true;
        handle->unshown += quint64(open->catchUp.giveUp());
        tell(handle, *open);
        return;
    }
    // The viewer's engine let pictures go and waits for a key picture, which a JetKVM sends
    // only when its encoder's spacing says: decoded again from the one kept, more slowly.
    // Those still behind that came before that key picture are not given now.
    ++open->restarts;
    open->slower *= 2;
    handle->unshown += quint64(open->catchUp.start(run, nowUs()));
    catchUpTimer.start();
}

void JetKvmLive::tell(Handle* handle, const Open& open)
{
    const std::optional<QString> state = open.toTell(!open.catchUp.isEmpty(), handle->toldState);
    if (!state)
        return;
    handle->toldState = *state;
    Q_EMIT handle->stateChanged(*state, QString(), LineMarks::wordsOf(*state));
}

qint64 JetKvmLive::nowUs() const
{
    return clock ? clock() : steadyUs();
}

void JetKvmLive::askControl(Handle* handle, bool take)
{
    if (take) {
        if (controller == handle || !listed(handle) || !viewer)
            return;
        if (controller) {
            handle->postControl(QStringLiteral("in_use"),
                                QStringLiteral("Keyboard and mouse of this machine are in use in another window. "
                                               "Release them there first."),
                                false);
            return;
        }
        controller = handle;
        const quint64 asked = ++controlAsks;
        viewer->withConnection(true, [self = QPointer<JetKvmLive>(this), asked](
                                         base::Result<QPointer<JetKvmConnection>> got) {
            if (!self || self->controlAsks != asked || !self->controller)
                return;
            Handle* asker = self->controller;
            if (got.ok() && got.value()) {
                self->controlConnection = got.value();
                self->controlSerial = got.value()->serial();
                self->given = true;
                self->grant = ++self->grants;
                Q_EMIT asker->controlChanged(true, QString(), QString());
                return;
            }
            const base::Error error = got.ok() ? base::Error("dropped", "The connection to the JetKVM ended") : got.error();
            self->clearControl();
            Q_EMIT asker->controlChanged(false, error.codeText(), error.messageText());
        });
        return;
    }
    if (controller == handle) {
        const bool wasGiven = given;
        if (given)
            releaseEverything();
        clearControl();
        if (!wasGiven)
            handle->postControl(QStringLiteral("given_up"),
                                QStringLiteral("Keyboard and mouse were given back before the JetKVM had given them."),
                                false);
        handle->postControl(QString(), QString(), false);
        return;
    }
    if (listed(handle))
        handle->postControl(QString(), QString(), false);
}

void JetKvmLive::clearControl()
{
    controller = nullptr;
    given = false;
    controlConnection.clear();
    ++controlAsks;
    controlSerial = 0;
    keys = KeysDown();
    buttons = 0;
    lastAbsolute = false;
}

void JetKvmLive::takeAway(const QString& code, const QString& message)
{
    const bool leftHeld = keys.modifiers != 0 || !keys.keys.empty() || buttons != 0;
    Handle* was = controller;
    clearControl();
    if (was)
        was->postControl(code, message, leftHeld);
}

bool JetKvmLive::holding(const Handle* handle) const
{
    return handle && controller == handle && given && controlConnection;
}

void JetKvmLive::send(const QList<int>& keyList, int kind, int x, int y, bool mayMerge, bool releasing)
{
    if (!controller || !given)
        return;
    if (!controlConnection)
        return takeAway(QStringLiteral("dropped"), connectionEnded);
    JetKvmConnection::Report report;
    report.kind = kind;
    if (kind == 0) {
        report.modifier = keys.modifiers;
        report.keys = keyList;
    } else {
        report.x = x;
        report.y = y;
        report.buttons = kind == 3 ? 0 : buttons;
    }
    const std::optional<base::Error> failed = controlConnection->sendReport(report, grant, mayMerge, releasing);
    if (failed && !releasing)
        takeAway(failed->codeText(), failed->messageText());
}

void JetKvmLive::sendKeys(bool releasing)
{
    QList<int> held;
    for (std::uint8_t usage : keys.keys)
        held.append(usage);
    send(held, 0, 0, 0, false, releasing);
}

void JetKvmLive::sendButtons(bool releasing)
{
    if (lastAbsolute)
        send({}, 1, lastX, lastY, false, releasing);
    else
        send({}, 2, 0, 0, false, releasing);
}

void JetKvmLive::releaseEverything()
{
    keys = KeysDown();
    buttons = 0;
    sendKeys(true);
    sendButtons(true);
}

void JetKvmLive::key(int usage, bool down)
{
    if (usage == 102 || usage < 0 || usage > 255)
        return;
    if (keys.press(std::uint8_t(usage), down))
        sendKeys(false);
}

void JetKvmLive::pointerAt(int x, int y)
{
    lastAbsolute = true;
    lastX = std::clamp(x, 0, 32767);
    lastY = std::clamp(y, 0, 32767);
    send({}, 1, lastX, lastY, true, false);
}

void JetKvmLive::pointerShifted(int dx, int dy)
{
    lastAbsolute = false;
    while ((dx != 0 || dy != 0) && controller) {
        const int stepX = std::clamp(dx, -127, 127);
        const int stepY = std::clamp(dy, -127, 127);
        send({}, 2, stepX, stepY, true, false);
        dx -= stepX;
        dy -= stepY;
    }
}

void JetKvmLive::button(int number, bool down)
{
    if (number < 1 || number > 5)
        return;
    const int before = buttons;
    if (down)
        buttons |= 1 << (number - 1);
    else
        buttons &= ~(1 << (number - 1));
    if (buttons != before)
        sendButtons(false);
}

void JetKvmLive::wheel(int dx, int dy)
{
    while ((dx != 0 || dy != 0) && controller) {
        const int stepX = std::clamp(dx, -127, 127);
        const int stepY = std::clamp(dy, -127, 127);
        send({}, 3, stepX, stepY, true, false);
        dx -= stepX;
        dy -= stepY;
    }
}

JetKvmLive::Handle::Handle(JetKvmLive* owner)
    : live(owner)
{
}

JetKvmLive::Handle::~Handle()
{
    if (live)
        live->detach(this);
}

QString JetKvmLive::Handle::transport() const
{
    return live ? QStringLiteral("webrtc") : QString();
}

bool JetKvmLive::Handle::mayOpenAgain(const QString& code) const
{
    return code == u"in_use" || code == u"another_machine";
}

std::uint64_t JetKvmLive::Handle::droppedPictures() const
{
    if (counting && live && live->viewer)
        lastDropped = std::max(lastDropped, live->viewer->picturesLost() - lostAtStart);
    // Those it was not given (before its first key picture, or stepped over while catching
    // up) were not lost on the way: the stream went on whole.
    return lastDropped;
}

Live::Arrivals JetKvmLive::Handle::arrivals() const
{
    if (!live || !live->viewer)
        return lastArrivals;
    const BrokenPictures all = live->viewer->brokenPictures();
    Arrivals now = came;
    now.broken = all.pictures - brokenAtStart.pictures;
    if (now.broken > 0) {
        now.pictures += now.broken;
        now.bytes += all.bytes - brokenAtStart.bytes;
        now.brokenUs = all.lastUs;
        now.lastUs = std::max<qint64>(now.lastUs, all.lastUs);
    }
    lastArrivals = now;
    return now;
}

void JetKvmLive::Handle::askKeyFrame()
{
    if (live && live->viewer)
        live->viewer->askKeyFrame();
}

void JetKvmLive::Handle::picturesLetGo()
{
    if (live && live->viewer) {
        live->startOverFromKey(this);
        live->viewer->askKeyFrame();
    }
}

void JetKvmLive::Handle::askControl(bool take)
{
    if (live)
        live->askControl(this, take);
}

bool JetKvmLive::Handle::hasControl() const
{
    return live && live->holding(this);
}

void JetKvmLive::Handle::key(std::uint16_t usage, bool down)
{
    if (hasControl())
        live->key(usage, down);
}

void JetKvmLive::Handle::pointerAt(int x, int y)
{
    if (hasControl())
        live->pointerAt(x, y);
}

void JetKvmLive::Handle::pointerShifted(int dx, int dy)
{
    if (hasControl())
        live->pointerShifted(dx, dy);
}

void JetKvmLive::Handle::button(int number, bool down)
{
    if (hasControl())
        live->button(number, down);
}

void JetKvmLive::Handle::wheel(int dx, int dy)
{
    if (hasControl())
        live->wheel(dx, dy);
}

void JetKvmLive::Handle::releaseAll()
{
    if (hasControl())
        live->releaseEverything();
}

void JetKvmLive::Handle::close()
{
    closedByViewer = true;
    if (live)
        live->detach(this);
}

void JetKvmLive::Handle::postClosed(const QString& code, const QString& message)
{
    answerSoon(this, [this, code, message] {
        if (!closedByViewer)
            Q_EMIT closed(code, message);
    });
}

void JetKvmLive::Handle::postControl(const QString& code, const QString& message, bool leftHeld)
{
    answerSoon(this, [this, code, message, leftHeld] {
        if (closedByViewer || !isOpen())
            return;
        if (leftHeld)
            Q_EMIT leftDown();
        Q_EMIT controlChanged(false, code, message);
    });
}

} // namespace zorv::core
