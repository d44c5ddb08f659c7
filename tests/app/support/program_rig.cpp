#include "support/program_rig.h"

#include "core/localwall/kvm_password.h"
#include "core/secrets/secret_store.h"
#include "core/store/profile.h"
#include "core/store/settings.h"
#include "ui/lock/app_lock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <csignal>

#include <xcb/xcb.h>

namespace {

QString xdotool(const QStringList& arguments, int ms = 10000)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(ms)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return found;
}

int widthOf(const QString& window)
{
    int width = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, xcb_drawable_t(window.toULongLong())), nullptr);
        if (geometry)
            width = geometry->width;
        free(geometry);
    }
    xcb_disconnect(connection);
    return width;
}

} // namespace

ProgramRig::ProgramRig()
{
    for (const char* folder : {"home", "config", "data", "cache", "state", "run", "tmp"})
        QDir(base.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), base.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), base.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
    environment.insert(QStringLiteral("TMPDIR"), base.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorv.start.debug=true"));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    // The program chooses how its windows draw, as it does for a user of this machine (the
    // tests' screen has no graphics card: in software); a test that wants the other way names it
    // (ZORV_RENDERER=opengl), whatever the shell that ran the tests holds.
    environment.remove(QStringLiteral("ZORV_RENDERER"));
}

QString ProgramRig::settingsPath() const
{
    return base.filePath(QStringLiteral("data/ZORV Devozid/settings.json"));
}

void ProgramRig::holdDevices(const QList<zorv::core::OwnKvm>& devices)
{
    change([&devices](zorv::core::SettingsValues& values) { values.kvms = devices; });
}

void ProgramRig::change(const std::function<void(zorv::core::SettingsValues&)>& edit)
{
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    zorv::core::Settings settings(settingsPath(), 1, 0);
    auto values = settings.values();
    edit(values);
    const auto saved = settings.save(values);
    if (!saved.ok())
        qFatal("the rig's settings were not written: %s", saved.error().message.c_str());
}

bool ProgramRig::holdPassword(const zorv::core::OwnKvm& device, const QString& password)
{
    const auto binding = zorv::core::passwordBinding(device);
    if (!binding)
        return false;
    const auto secrets = zorv::core::windowsSecrets(QStringLiteral("ZORV Devozid"));
    return secrets->keep(zorv::core::secretNameOf(device.id), *binding + password.toUtf8()).ok();
}

bool ProgramRig::setAppPassword(const QString& password, bool automatic) const
{
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    const auto secrets = zorv::core::windowsSecrets(QStringLiteral("ZORV Devozid"));
    zorv::ui::AppLock lock(*secrets, zorv::core::lockedPathOf(settingsPath()));
    if (!QTest::qWaitFor([&] { return !lock.busy(); }, 20000))
        return false;
    // The session's store may hold a password already (an earlier rig's): it opens this profile too.
    if (lock.mode() == QStringLiteral("setup"))
        lock.submit(QString(), password, password, automatic);
    if (automatic)
        return QTest::qWaitFor([&] { return !lock.locked() && !lock.busy(); }, 60000);
    return QTest::qWaitFor([&] { return !lock.busy() && lock.mode() != QStringLiteral("setup"); }, 60000)
           && lock.problem().isEmpty();
}

QList<zorv::core::OwnKvm> ProgramRig::devices(int count)
{
    QList<zorv::core::OwnKvm> list;
    for (int i = 1; i <= count; ++i) {
        zorv::core::OwnKvm kvm;
        kvm.id = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0'));
        kvm.name = QStringLiteral("KVM %1").arg(i);
        // Each its own loopback address, on a port nobody listens on.
        kvm.address = QStringLiteral("https://127.0.%1.%2:9").arg(1 + i / 250).arg(1 + i % 250);
        list.append(kvm);
    }
    return list;
}

zorv::core::OwnKvm ProgramRig::device(const QString& id, const QString& name, const QString& kind,
                                      const QUrl& address, const QByteArray& pin)
{
    zorv::core::OwnKvm kvm;
    kvm.id = id;
    kvm.name = name;
    kvm.kind = kind;
    kvm.address = address.toString();
    kvm.known_by_certificate = !pin.isEmpty();
    kvm.certificate = pin;
    return kvm;
}

std::unique_ptr<QProcess> ProgramRig::start(const QStringList& arguments) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // As a desktop starts it: none of the signals that ask it to end is ignored, whatever the
    // test runner's shell left ignored.
    process->setChildProcessModifier([] {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
    });
    process->start(program, arguments);
    process->waitForStarted();
    return process;
}

QList<qint64> ProgramRig::runningFile(const QString& file)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")) == file)
            found.append(pid);
    }
    return found;
}

void ProgramRig::killRunningFile(const QString& file)
{
    if (file.isEmpty())
        return;
    for (const qint64 pid : runningFile(file))
        ::kill(pid_t(pid), SIGKILL);
}

std::optional<QString> ProgramRig::waitForWindow(qint64 pid, int ms)
{
    const QStringList found = waitForWindows(pid, 1, ms);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QStringList ProgramRig::waitForWindows(qint64 pid, int count, int ms)
{
    QElapsedTimer waited;
    waited.start();
    QStringList windows;
    for (;;) {
        const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                       QString::number(pid)});
        windows = found.isEmpty() ? QStringList() : found.split(u'\n');
        // The icon in a tray host is a window of the process too, and a small one.
        windows.removeIf([](const QString& window) { return widthOf(window) < 100; });
        if (windows.size() >= count || waited.elapsed() >= ms)
            return windows;
        QThread::msleep(30);
    }
}

std::optional<QString> ProgramRig::startFocused(std::unique_ptr<QProcess>& program)
{
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    program = start();
    const std::optional<QString> window = waitForWindow(program->processId());
    QByteArray errors;
    if (!window || !waitForTrail(*program, errors, QStringLiteral("drawn wall window")))
        return std::nullopt;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window});
    return window;
}

void ProgramRig::type(const QString& window, const QString& keys)
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

QImage ProgramRig::grab(const QString& window)
{
    return QGuiApplication::primaryScreen()->grabWindow(WId(window.toULongLong())).toImage();
}

QStringList ProgramRig::stacking()
{
    QStringList windows;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                windows.append(QString::number(children[i]));
            free(tree);
        }
    }
    xcb_disconnect(connection);
    return windows;
}

void ProgramRig::close(const QString& window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.toULongLong());
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The answer is waited for before the connection goes: an X server that finds a closed
    // connection may drop what the client sent last unread, and on a loaded machine a close sent
    // and disconnected at once was lost for up to a minute at a time.
    free(xcb_request_check(connection, xcb_send_event_checked(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                                              reinterpret_cast<const char*>(&event))));
    xcb_disconnect(connection);
}

std::optional<int> ProgramRig::quit(QProcess& process, const QString& window, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < ms) {
        close(window);
        process.waitForFinished(500);
    }
    return waitForEnd(process, 0);
}

std::optional<int> ProgramRig::waitForEnd(QProcess& process, int ms)
{
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(ms))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

bool ProgramRig::waitForTrail(QProcess& process, QByteArray& errors, const QString& line, int ms)
{
    const QByteArray wanted = "zorv.start: " + line.toUtf8() + '\n';
    QElapsedTimer waited;
    waited.start();
    while (!errors.contains(wanted)) {
        if (waited.elapsed() > ms || process.state() == QProcess::NotRunning)
            return errors.contains(wanted);
        process.waitForReadyRead(5);
        errors += process.readAllStandardError();
    }
    return true;
}

QStringList ProgramRig::trailOf(const QByteArray& errors)
{
    QStringList trail;
    for (const QByteArray& line : errors.split('\n'))
        if (line.startsWith("zorv.start: "))
            trail.append(QString::fromUtf8(line.mid(12)));
    return trail;
}
