#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace zorv::ui {

// Holds this PC's pointer over one window's picture for a machine whose mouse is relative:
// confines the pointer, passes each raw movement on as moved, and gives everything back (lost)
// as soon as the window leaves the front, the release key goes down or the GUI thread stops
// answering. A watcher thread keeps the last two checks working while the GUI thread hangs,
// so the pointer is never left trapped.
class PointerCapture : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The platform's calls. rawOn, rawOff, clip and rawDelta run on the GUI thread; inFront,
    // keyDown and unclip on the GUI thread or the watcher's (never both at once for unclip).
    struct System {
        std::function<bool(std::uint64_t window)> rawOn;
        std::function<void()> rawOff;
        std::function<bool(QRect screenRect)> clip;
        std::function<void()> unclip;
        std::function<bool(std::uint64_t window)> inFront;
        std::function<bool(std::uint16_t releaseUsage)> keyDown;
        // The movement of a native event, or none.
        std::function<std::optional<QPoint>(const QByteArray& type, void* message)> rawDelta;
    };

    explicit PointerCapture(System system, QObject* parent = nullptr);
    ~PointerCapture() override;

    bool start(std::uint64_t window, QRect screenRect, std::uint16_t releaseUsage);
    void stop();
    bool capturing() const { return holding.load(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void moved(int dx, int dy);
    void lost();

private:
    void watch(std::stop_token stopping, std::uint64_t window, std::uint16_t release, std::uint64_t generation);
    static std::int64_t nowUs();

    System system;
    std::atomic<bool> holding{false};
    std::atomic<std::int64_t> heartbeat{0};
    std::jthread watcher;
    QTimer heartbeatTimer;
    std::uint64_t window = 0;
    std::uint64_t generation = 0;
    bool rawIsOn = false;
    std::uint16_t releaseUsage = 0xE4;
};

} // namespace zorv::ui
