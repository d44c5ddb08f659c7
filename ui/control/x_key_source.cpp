#include "ui/control/x_key_source.h"

#include "platform/x11/x_keyboard_line.h"
#include "ui/control/window_key_source.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zorv::ui {

namespace {

constexpr auto handshakeWait = std::chrono::milliseconds(2000);
constexpr int loopWaitMs = 100;
constexpr std::uint64_t heartbeatFresh = 3000;

std::uint64_t nowMs()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void signal(int descriptor)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(descriptor, &one, sizeof one);
}

void drainDescriptor(int descriptor)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(descriptor, &count, sizeof count);
}

// The X key code of a release key's usage.
std::uint32_t keycodeOfRelease(std::uint16_t usage)
{
    return input::evdevOfRelease(usage) + 8;
}

input::Pressed keyOfCode(std::uint32_t keycode)
{
    if (keycode >= 8) {
        if (const auto key = input::pressedOfEvdev(keycode - 8))
            return *key;
    }
    return input::Pressed{};
}

// logind's object path of a session id: characters other than letters and digits, and a
// leading digit, are written as "_" and two hex digits.
QString sessionPath(const QByteArray& id)
{
    QString path = QStringLiteral("/org/freedesktop/login1/session/");
    for (int i = 0; i < id.size(); ++i) {
        const char c = id.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9');
        if (plain)
            path += QLatin1Char(c);
        else
            path += QStringLiteral("_%1").arg(int(std::uint8_t(c)), 2, 16, QLatin1Char('0'));
    }
    return path;
}

} // namespace

struct XKeySource::Run {
    std::uint64_t windowId = 0;
    hook::Procedure procedure;
    int wake = -1;
    int stopping = -1;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> hooked{false};
    std::atomic<bool> ended{false};
    std::atomic<std::uint32_t> handshake{0};
    std::atomic<bool> grabbed{false};
    QList<input::Pressed> kept;
    bool programsAreKeyboard = false;
    platform::x11::KeyboardLine line;
    std::mutex lock;
    std::condition_variable changed;
    // The smallest lag seen between the server's event times and this clock: the event time
    // of a key plus it is when the key would have come without delay.
    bool lagKnown = false;
    std::int32_t lag = 0;

    Run()
    {
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        stopping = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Run()
    {
        for (int descriptor : {wake, stopping}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }

    void tell(std::atomic<bool>& flag)
    {
        {
            std::lock_guard hold(lock);
            flag = true;
        }
        changed.notify_all();
    }

    bool await(const std::atomic<bool>& flag)
    {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, handshakeWait, [&] { return flag.load(); });
    }

    void clearOnce(std::uint32_t mine)
    {
        if (handshake.exchange(mine) == (mine == 1 ? 2u : 1u))
            procedure.clear();
    }

    std::uint64_t ageOf(std::uint32_t serverTime, std::uint64_t now)
    {
        const std::int32_t seen = std::int32_t(std::uint32_t(now) - serverTime);
        if (!lagKnown || seen < lag || seen - lag > 60000) {
            lag = seen;
            lagKnown = true;
        }
        return std::uint64_t(seen - lag);
    }

    void releaseGrab()
    {
        if (grabbed.exchange(false))
            line.release();
    }
};

namespace {

void runThread(std::shared_ptr<XKeySource::Run> run)
{
    hook::Procedure& procedure = run->procedure;
    const bool opened = run->line.open();
    if (opened) {
        run->line.countProgramsAsKeyboard(run->programsAreKeyboard);
        for (const input::Pressed& key : run->kept)
            procedure.markKept(input::hidUsage(key));
        run->kept.clear();
        const std::uint32_t releaseCode = keycodeOfRelease(procedure.startUsage);
        for (std::uint32_t code : run->line.keysDown()) {
            const input::Pressed key = keyOfCode(code);
            procedure.markPassed(key.virtualKey);
            if (code == releaseCode)
                procedure.releaseHeldAtStart();
            const std::uint16_t usage = input::hidUsage(key);
            if (usage >= 1 && usage <= 255)
                procedure.markKept(usage);
        }
        procedure.rawInUse = 1;
        procedure.rawWatched = 1;
    }
    run->hooked = opened;
    run->tell(run->started);

    bool failed = false;
    if (opened) {
        pollfd waits[2] = {{run->line.descriptor(), POLLIN, 0}, {run->stopping, POLLIN, 0}};
        for (;;) {
            const int got = ::poll(waits, 2, loopWaitMs);
            if (got < 0 && errno != EINTR) {
                failed = true;
                break;
            }
            if (waits[1].revents & POLLIN)
                break;
            bool wake = false;
            const bool alive = run->line.read([&](const platform::x11::KeyboardNote& note) {
                const std::uint64_t now = nowMs();
                const input::Pressed key = keyOfCode(note.keycode);
                switch (note.kind) {
                case platform::x11::KeyboardNote::Grabbed: {
                    const std::uint32_t flags = (key.extended ? hook::flagExtended : 0u)
                        | (note.byAProgram ? hook::flagInjected : 0u);
                    const hook::Judged judged = procedure.judge(key.virtualKey, key.scan, flags, note.press, now,
                                                                run->ageOf(note.time, now));
                    wake = wake || judged.wake;
                    // The server makes auto-repeats of a key the hardware holds: their twin.
                    if (note.repeat && !note.byAProgram)
                        wake = procedure.rawKey(key, true, now) || wake;
                    break;
                }
                case platform::x11::KeyboardNote::Raw:
                    wake = procedure.rawKey(key, note.press, now) || wake;
                    break;
                case platform::x11::KeyboardNote::KeyboardWent:
                    if (procedure.state.load() == 1) {
                        procedure.endTakeWith(procedure.keyboardWent, now);
                        wake = true;
                    }
                    break;
                case platform::x11::KeyboardNote::ScreenLeft:
                    // As a session change: whether taking or not, this run is over.
                    if (procedure.state.load() != 2) {
                        procedure.endTakeWith(procedure.anotherDevozid, now);
                        wake = true;
                    }
                    break;
                }
            });
            if (!alive) {
                failed = true;
                break;
            }
            if (procedure.state.load() != 1)
                run->releaseGrab();
            const hook::Checked checked = procedure.check(nowMs());
            if (checked.wake || wake)
                signal(run->wake);
            if (checked.end)
                break;
        }
    }
    run->releaseGrab();
    const std::uint64_t now = nowMs();
    if (failed) {
        procedure.behind = 1;
        procedure.finish(now);
        signal(run->wake);
    }
    procedure.finish(now);
    run->tell(run->ended);
    run->clearOnce(1);
    run->tell(run->finished);
}

} // namespace

XKeySource::XKeySource(QWindow* window)
    : XKeySource(window, Options{})
{
}

XKeySource::XKeySource(QWindow* window, Options options)
    : window(window)
    , options(options)
{
    // The session is locked or no longer in front (another virtual terminal is): logind's word
    // for this session, or the screen saver's. Without the session's id in the environment,
    // logind is asked which session this process belongs to; until it answers, and when it
    // knows none, only the screen saver is heard.
    const QByteArray session = qgetenv("XDG_SESSION_ID");
    if (!session.isEmpty()) {
        followSession(sessionPath(session));
    } else {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
        ask << quint32(::getpid());
        auto* answer = new QDBusPendingCallWatcher(this->options.logins.asyncCall(ask), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *answered;
            if (reply.isValid() && !reply.value().path().isEmpty())
                followSession(reply.value().path());
        });
    }
    this->options.desktop.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                  QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                                  SLOT(screenSaverActive(bool)));
}

void XKeySource::followSession(const QString& path)
{
    const QString logind = QStringLiteral("org.freedesktop.login1");
    options.logins.connect(logind, path, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), this,
                           SLOT(sessionLocked(QDBusMessage)));
    options.logins.connect(logind, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("PropertiesChanged"), this,
                           SLOT(sessionChanged(QString, QVariantMap, QStringList)));
}

XKeySource::~XKeySource()
{
    stop();
}

void XKeySource::sessionLocked(const QDBusMessage&)
{
    anotherScreen();
}

void XKeySource::sessionChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    const auto active = changed.constFind(QStringLiteral("Active"));
    if (interface == QLatin1String("org.freedesktop.login1.Session") && active != changed.cend()
        && !active->toBool())
        anotherScreen();
}

void XKeySource::screenSaverActive(bool active)
{
    if (active)
        anotherScreen();
}

void XKeySource::anotherScreen()
{
    if (!run)
        return;
    hook::Procedure& procedure = run->procedure;
    if (procedure.state.load() != 2) {
        procedure.anotherDevozid = 1;
        procedure.finish(nowMs());
        run->releaseGrab();
    }
    handOn();
}

bool XKeySource::start(std::uint16_t releaseUsage)
{
    const std::uint16_t release = input::releaseUsageOf(releaseUsage);
    // Only an X11 window can be the grab's: elsewhere (Wayland) no key source runs.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const std::uint64_t id = x11 && window && window->handle() ? std::uint64_t(window->winId()) : 0;
    const std::uint64_t now = nowMs();
    if (run && run->windowId == id && run->procedure.startUsage == release && run->procedure.state.load() != 2
        && !run->ended.load()) {
        const std::uint64_t beat = run->procedure.heartbeat.load();
        if (beat >= now || now - beat < heartbeatFresh)
            return true;
    }
    QList<input::Pressed> carried = run ? run->procedure.keysHeld(false) : QList<input::Pressed>{};
    stop();
    if (id == 0)
        return false;
    auto next = std::make_shared<Run>();
    if (next->wake < 0 || next->stopping < 0)
        return false;
    next->windowId = id;
    next->kept = std::move(carried);
    next->programsAreKeyboard = options.programsAreKeyboard;
    const std::uint32_t timeout = options.hookTimeout == 0 ? 300 : std::min<std::uint32_t>(options.hookTimeout, 300);
    next->procedure.reset(now, timeout, release);
    next->procedure.window = id;
    // Read on the run's thread as a key is judged; a window in front that cannot be told counts as this one.
    next->procedure.foreground = [run = next.get(), id] {
        const std::uint32_t front = run->line.windowInFront();
        return front == 0 ? id : std::uint64_t(front);
    };
    try {
        thread = std::thread(runThread, next);
    } catch (const std::system_error&) {
        return false;
    }
    if (next->await(next->started) && next->hooked.load()) {
        run = next;
        hearing = HearingWatch{};
        notifier = new QSocketNotifier(qintptr(run->wake), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &XKeySource::handOn);
        return true;
    }
    run = next;
    stop();
    return false;
}

void XKeySource::stop()
{
    if (!run)
        return;
    if (notifier) {
        notifier->setEnabled(false);
        delete notifier;
        notifier = nullptr;
    }
    run->procedure.finish(nowMs());
    run->releaseGrab();
    signal(run->stopping);
    if (run->await(run->finished)) {
        if (thread.joinable())
            thread.join();
        run->procedure.clear();
    } else {
        if (thread.joinable())
            thread.detach();
        run->clearOnce(2);
    }
    run.reset();
    telling.clear();
}

QList<input::Pressed> XKeySource::keysDown() const
{
    if (!run)
        return {};
    QList<input::Pressed> keys = run->procedure.keysHeld(false);
    const auto held = keys;
    for (std::uint32_t code : run->line.keysDown()) {
        const input::Pressed key = keyOfCode(code);
        if (input::hidUsage(key) == 0)
            continue;
        const bool known = std::any_of(held.begin(), held.end(), [&](const input::Pressed& k) {
            return k.scan == key.scan && k.extended == key.extended;
        });
        if (!known)
            keys.append(key);
    }
    return keys;
}

QList<input::Pressed> XKeySource::keysSwallowed() const
{
    return run ? run->procedure.keysHeld(true) : QList<input::Pressed>{};
}

bool XKeySource::rawInUse() const
{
    return run && !run->ended.load() && run->procedure.rawInUse.load();
}

bool XKeySource::rawWatched() const
{
    return run && !run->ended.load() && run->procedure.rawWatched.load();
}

bool XKeySource::active() const
{
    return run && run->procedure.state.load() == 1;
}

void XKeySource::setTaking(bool taking)
{
    if (!run)
        return;
    hook::Procedure& procedure = run->procedure;
    if (taking) {
        procedure.beginTake();
        if (procedure.state.load() != 1)
            return;
        // The desktop's keys are held only while the grab is; a refused grab ends the run.
        if (run->grabbed.load() || run->line.grab(std::uint32_t(run->windowId)))
            run->grabbed = true;
        else
            procedure.finish(nowMs());
    } else {
        procedure.endTake(nowMs());
        run->releaseGrab();
    }
}

void XKeySource::checkHearing()
{
    if (!run)
        return;
    hook::Procedure& procedure = run->procedure;
    const std::uint64_t now = nowMs();
    procedure.guiSeen = now;
    procedure.guiStalled = 0;
    if (procedure.state.load() != 1)
        return;
    const std::uint64_t beat = procedure.heartbeat.load();
    if (!hearing.sampled || beat != hearing.heartbeat) {
        hearing = HearingWatch{true, beat, now, 0};
        return;
    }
    hearing.silence += now >= hearing.lastCheck ? std::min<std::uint64_t>(now - hearing.lastCheck, 1000) : 0;
    hearing.lastCheck = now;
    if (hearing.silence >= 3000) {
        procedure.finish(now);
        run->releaseGrab();
        Q_EMIT lostHearing(Lost::NotLooking);
    }
}

KeySource::Counts XKeySource::counts() const
{
    return run ? run->procedure.counts() : Counts{};
}

void XKeySource::handOn()
{
    const std::shared_ptr<Run> current = run;
    if (!current)
        return;
    drainDescriptor(current->wake);
    current->procedure.drain(nowMs(), [&](const hook::Told& told) { telling.append(told); });
    if (current->procedure.state.load() != 1)
        current->releaseGrab();
    const QList<hook::Told> items = std::exchange(telling, {});
    for (const hook::Told& item : items) {
        if (run != current)
            return;
        hook::tell(*this, item);
    }
}

std::unique_ptr<KeySource> keySourceFor(QWindow* window)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<XKeySource>(window);
    return std::make_unique<WindowKeySource>(window);
}

} // namespace zorv::ui
