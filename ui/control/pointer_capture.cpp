#include "ui/control/pointer_capture.h"

#include "core/input/key_codes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <chrono>

namespace zorv::ui {

namespace {

constexpr std::int64_t silentGuiUs = 1500000;
constexpr auto watchEvery = std::chrono::milliseconds(20);

} // namespace

PointerCapture::PointerCapture(System system, QObject* parent)
    : QObject(parent)
    , system(std::move(system))
{
    heartbeatTimer.setInterval(100);
    connect(&heartbeatTimer, &QTimer::timeout, this, [this] { heartbeat = nowUs(); });
}

PointerCapture::~PointerCapture()
{
    stop();
}

std::int64_t PointerCapture::nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool PointerCapture::start(std::uint64_t windowId, QRect screenRect, std::uint16_t release)
{
    stop();
    releaseUsage = input::releaseUsageOf(release);
    if (windowId == 0 || screenRect.isEmpty() || !system.inFront(windowId) || system.keyDown(releaseUsage)
        || !system.rawOn(windowId))
        return false;
    rawIsOn = true;
    if (!system.clip(screenRect)) {
        stop();
        return false;
    }
    window = windowId;
    holding = true;
    heartbeat = nowUs();
    heartbeatTimer.start();
    QCoreApplication::instance()->installNativeEventFilter(this);
    const std::uint64_t mine = ++generation;
    watcher = std::jthread([this, windowId, mine, release = releaseUsage](std::stop_token stopping) {
        watch(stopping, windowId, release, mine);
    });
    return true;
}

void PointerCapture::watch(std::stop_token stopping, std::uint64_t windowId, std::uint16_t release,
                           std::uint64_t mine)
{
    for (;;) {
        if (stopping.stop_requested())
            return;
        if (!system.inFront(windowId) || system.keyDown(release) || nowUs() - heartbeat.load() > silentGuiUs)
            break;
        std::this_thread::sleep_for(watchEvery);
    }
    if (stopping.stop_requested())
        return;
    if (holding.exchange(false))
        system.unclip();
    QMetaObject::invokeMethod(
        this,
        [this, mine] {
            if (generation != mine)
                return;
            stop();
            Q_EMIT lost();
        },
        Qt::QueuedConnection);
}

void PointerCapture::stop()
{
    ++generation;
    heartbeatTimer.stop();
    if (watcher.joinable()) {
        watcher.request_stop();
        watcher.join();
    }
    if (holding.exchange(false))
        system.unclip();
    if (rawIsOn) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        system.rawOff();
        rawIsOn = false;
    }
    window = 0;
}

bool PointerCapture::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!holding.load())
        return false;
    const std::optional<QPoint> delta = system.rawDelta(eventType, message);
    if (!delta)
        return false;
    if (!system.inFront(window) || system.keyDown(releaseUsage)) {
        stop();
        Q_EMIT lost();
        return false;
    }
    if (!delta->isNull())
        Q_EMIT moved(delta->x(), delta->y());
    return false;
}

} // namespace zorv::ui
