#include "ui/control/window_key_source.h"

#include <QKeyEvent>

#include <chrono>

namespace zorv::ui {

namespace {

std::uint64_t nowMs()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

WindowKeySource::WindowKeySource(QWindow* window)
    : window(window)
{
    checking.setInterval(100);
    connect(&checking, &QTimer::timeout, this, [this] {
        if (!procedure)
            return;
        const hook::Checked checked = procedure->check(nowMs());
        if (checked.wake)
            handOn();
        if (checked.end)
            stop();
    });
}

WindowKeySource::~WindowKeySource()
{
    stop();
}

bool WindowKeySource::start(std::uint16_t releaseUsage)
{
    const std::uint16_t release = input::releaseUsageOf(releaseUsage);
    if (procedure && procedure->startUsage == release && procedure->state.load() != 2)
        return true;
    stop();
    if (!window)
        return false;
    procedure = std::make_unique<hook::Procedure>();
    procedure->reset(nowMs(), 300, release);
    window->installEventFilter(this);
    checking.start();
    return true;
}

void WindowKeySource::stop()
{
    if (!procedure)
        return;
    checking.stop();
    if (window)
        window->removeEventFilter(this);
    procedure.reset();
}

QList<input::Pressed> WindowKeySource::keysDown() const
{
    return procedure ? procedure->keysHeld(false) : QList<input::Pressed>{};
}

QList<input::Pressed> WindowKeySource::keysSwallowed() const
{
    return procedure ? procedure->keysHeld(true) : QList<input::Pressed>{};
}

bool WindowKeySource::active() const
{
    return procedure && procedure->state.load() == 1;
}

void WindowKeySource::setTaking(bool taking)
{
    if (!procedure)
        return;
    if (taking)
        procedure->beginTake();
    else
        procedure->endTake(nowMs());
}

void WindowKeySource::checkHearing()
{
    if (procedure) {
        procedure->guiSeen = nowMs();
        procedure->guiStalled = 0;
    }
}

KeySource::Counts WindowKeySource::counts() const
{
    return procedure ? procedure->counts() : Counts{};
}

void WindowKeySource::handOn()
{
    if (!procedure || handing)
        return;
    handing = true;
    QList<hook::Told> items;
    procedure->drain(nowMs(), [&](const hook::Told& told) { items.append(told); });
    hook::Procedure* current = procedure.get();
    for (const hook::Told& item : std::as_const(items)) {
        if (procedure.get() != current)
            break;
        hook::tell(*this, item);
    }
    handing = false;
}

bool WindowKeySource::eventFilter(QObject* watched, QEvent* event)
{
    if (!procedure || watched != window || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const quint32 code = key->nativeScanCode();
    const std::optional<input::Pressed> pressed = code >= 8 ? input::pressedOfEvdev(code - 8) : std::nullopt;
    if (!pressed)
        return false;
    const bool press = event->type() == QEvent::KeyPress;
    // A held key's repeats come as more presses; the releases between them are not the key's.
    if (key->isAutoRepeat() && !press)
        return active();
    const hook::Judged judged = procedure->judge(pressed->virtualKey, pressed->scan,
                                                 pressed->extended ? hook::flagExtended : 0u, press, nowMs(), 0);
    if (judged.wake)
        QMetaObject::invokeMethod(this, &WindowKeySource::handOn, Qt::QueuedConnection);
    return judged.swallow;
}

} // namespace zorv::ui
