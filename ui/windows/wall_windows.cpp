#include "ui/windows/wall_windows.h"

#include "core/records/setup_overrides.h"
#include "core/store/settings.h"
#include "core/store/window_slot.h"
#include "engine/gpu.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/control/key_source.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"
#include "ui/live/video_host.h"
#include "ui/live/window_drawing.h"
#include "ui/lock/app_lock.h"
#include "ui/media/media_view.h"
#include "ui/ownwall/add_kvm_view.h"
#include "ui/ownwall/edit_kvm_view.h"
#include "ui/ownwall/own_files_view.h"
#include "ui/serverfiles/files_view.h"
#include "ui/shell/file_door.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/session_view.h"
#include "ui/tray/tray_keeper.h"
#include "ui/wall/wall_choices.h"
#include "ui/wall/wall_pace.h"
#include "ui/wall/wall_view.h"
#include "ui/wall/window_keeper.h"
#include "ui/windows/awake_in_full_screen.h"
#include "ui/windows/workspaces_view.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace zorv::ui {

namespace {

constexpr int mostWindows = core::wallWindowsHeld;
constexpr int rotationMs = 20000;
constexpr int keptKeysMs = 60000;
constexpr int cascadeStep = 32;

QString installWords(const char* text)
{
    return QCoreApplication::translate("Windows", text);
}

} // namespace

// One open window; its members go in reverse order.
struct WallWindows::Window {
    Window(core::Settings& settings, unsigned index)
        : slot(settings, index)
    {
    }
    core::WindowSlot slot;
    WallView wall{nullptr, rotationMs};
    SessionView session;
    ActionsView actions{nullptr, 100};
    AddKvmView adding;
    EditKvmView editing;
    OwnFilesView ownFiles;
    FilesView files;
    ControlView control;
    std::unique_ptr<ServerSession> serverSession;
    std::unique_ptr<engine::Gpu> gpu;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<VideoHost> videoHost;
    std::unique_ptr<WindowKeeper> keeper;
    std::unique_ptr<WallChoices> choices;
    std::unique_ptr<KeySource> keySource;
    std::unique_ptr<MachineControl> machineControl;
    bool closing = false;

    ~Window()
    {
        machineControl.reset();
        keySource.reset();
        choices.reset();
        keeper.reset();
        videoHost.reset();
        window.reset();
        gpu.reset();
        serverSession.reset();
    }
};

WallWindows::WallWindows(Makers makers, WallView& mainWall, core::Settings& settings, WallPace& pace,
                         TrayKeeper* tray, ServerSession& mainSession, QObject* parent)
    : QObject(parent)
    , makers(std::move(makers))
    , mainWall(mainWall)
    , settings(settings)
    , pace(pace)
    , tray(tray)
    , mainSession(mainSession)
    , workspaces(std::make_unique<WorkspacesView>(settings))
    , awake(std::make_unique<AwakeInFullScreen>(this->makers.stayAwake))
    , keysKept(std::make_unique<KeysKept>(keptKeysMs))
{
    if (mainSession.lock())
        workspaces->useAppLock(mainSession.lock());
    workspaces->serve([this] { return currentLayout(); },
                      [this](const QList<core::WallWindow>& layout) { return askToOpenLayout(layout); });
    connect(workspaces.get(), &WorkspacesView::problemReported, this, &WallWindows::tellProblem);
    if (tray)
        connect(tray, &TrayKeeper::quitAsked, this, &WallWindows::allowClosing);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &WallWindows::allowClosing, Qt::DirectConnection);
    mainWall.setUnseen(true);
}

WallWindows::~WallWindows()
{
    while (!windows.empty()) {
        std::unique_ptr<Window> last = std::move(windows.back());
        windows.pop_back();
        takeDown(*last);
    }
    mainWall.setUnseen(true);
}

void WallWindows::closeBoxes(Window& window)
{
    window.adding.close();
    window.editing.close();
    window.ownFiles.close();
}

bool WallWindows::boxBusy(const Window& window)
{
    return window.adding.isBusy() || window.editing.isBusy();
}

bool WallWindows::fileBusy(const Window& window)
{
    return window.files.isBusy() || window.files.hasDialogOpen() || window.ownFiles.isBusy()
        || window.ownFiles.hasDialogOpen();
}

void WallWindows::takeDown(Window& window)
{
    closeBoxes(window);
    window.files.reset();
    sessionOf(window).forgetWindow(window.wall);
    if (tray)
        tray->forget(window.window.get());
    awake->forget(window.window.get());
    window.window->removeEventFilter(this);
    disconnect(window.window.get(), nullptr, this, nullptr);
}

ServerSession& WallWindows::sessionOf(Window& window) const
{
    return window.serverSession ? *window.serverSession : mainSession;
}

QString WallWindows::sourceOf(Window& window) const
{
    ServerSession& session = sessionOf(window);
    if (!session.windowSource().isEmpty())
        return session.windowSource();
    return session.showsThisPc() ? QStringLiteral("pc") : QStringLiteral("connect");
}

WallWindows::Window* WallWindows::windowOf(const QObject* window) const
{
    for (const auto& w : windows)
        if (w->window.get() == window)
            return w.get();
    return nullptr;
}

QQuickWindow* WallWindows::windowAt(int index) const
{
    return index >= 0 && index < count() ? windows[index]->window.get() : nullptr;
}

WallView* WallWindows::wallAt(int index) const
{
    return index >= 0 && index < count() ? &windows[index]->wall : nullptr;
}

ServerSession* WallWindows::sessionAt(int index) const
{
    return index >= 0 && index < count() ? &sessionOf(*windows[index]) : nullptr;
}

ActionsView* WallWindows::actionsOf(int index) const
{
    return index >= 0 && index < count() ? &windows[index]->actions : nullptr;
}

bool WallWindows::openSaved()
{
    const int n = std::clamp(static_cast<int>(settings.values().windows.size()), 1, mostWindows);
    for (int i = 0; i < n; ++i)
        if (!makeWindow(nullptr))
            break;
    return !windows.empty();
}

bool WallWindows::makeWindow(QWindow* asking)
{
    if (count() >= mostWindows)
        return false;
    auto made = std::make_unique<Window>(settings, static_cast<unsigned>(count()));
    Window& w = *made;

    if (makers.windowSessions && asking && w.slot.saved().source.isEmpty())
        if (Window* from = windowOf(asking)) {
            core::WallWindow record = w.slot.saved();
            record.source = sourceOf(*from);
            (void)w.slot.keep(record);
        }
    if (makers.windowSessions)
        w.serverSession = mainSession.makeWindow(w.session, w.wall, w.slot);
    ServerSession& session = sessionOf(w);

    if (makers.window)
        w.window = makers.window(Faces{session.view(), *workspaces, w.wall, w.actions, w.adding, w.editing, w.control,
                                       w.ownFiles, w.files});
    if (!w.window)
        return false;
    QQuickWindow* qw = w.window.get();
    // A Loader asked to make its item asynchronously makes it a piece at a time between the
    // frames of a window the engine paces it by, and all at once where the engine has none:
    // the first window gives its own, and once that window is gone the next window made.
    if (QQmlEngine* engine = qmlEngine(qw); engine && !engine->incubationController())
        engine->setIncubationController(qw->incubationController());
    if (makers.adding)
        makers.adding(w.adding);
    if (makers.editing)
        makers.editing(w.editing);
    w.ownFiles.setFileDoor(qtFileDoor(qw));
    if (makers.ownFiles)
        makers.ownFiles(w.ownFiles);
    w.files.setFileDoor(qtFileDoor(qw));
    session.serve(w.files);

    if (tray)
        connect(qw, &QWindow::activeChanged, this, [this, qw] {
            if (Window* at = windowOf(qw); at && qw->isActive())
                tray->followWindow(&sessionOf(*at).view(), &at->wall);
        });

    if (makers.gpu)
        w.gpu = makers.gpu();
    if (w.gpu) {
        if (decoding)
            w.gpu->setDecoding(static_cast<std::int32_t>(*decoding));
        w.wall.setGraphicsCard(drawnOn(QString::fromStdString(w.gpu->adapterName())));
        w.videoHost = std::make_unique<VideoHost>(*w.gpu, qw);
    }
    awake->watch(qw);
    if (tray)
        tray->watch(qw);
    w.keeper = std::make_unique<WindowKeeper>(qw, w.slot, makers.screens, makers.keepDelayMs);
    cascade(w, asking);
    qw->installEventFilter(this);
    w.choices = std::make_unique<WallChoices>(w.wall, w.slot);
    pace.follow(&w.wall);
    session.add(w.wall, w.actions, w.videoHost.get());
    session.tellOnlyShows(w.editing);

    if (makers.keySource)
        w.keySource = makers.keySource(*qw);
    if (w.keySource) {
        w.machineControl = std::make_unique<MachineControl>(w.control, *w.keySource, keysKept.get(),
                                                            MachineControl::Times{});
        session.useControl(w.wall, w.machineControl.get());
        MachineControl* control = w.machineControl.get();
        auto inFront = [qw, control] {
            const auto shown = qw->visibility();
            control->setWindowInFront(qw->isActive() && shown != QWindow::Hidden && shown != QWindow::Minimized);
        };
        connect(qw, &QWindow::activeChanged, control, inFront);
        connect(qw, &QWindow::visibilityChanged, control, inFront);
        inFront();
    }

    connect(&w.wall, &WallView::unseenChanged, this, &WallWindows::tellUnseen);
    if (qw->metaObject()->indexOfSignal("windowAsked()") >= 0)
        connect(qw, SIGNAL(windowAsked()), this, SLOT(openAnother()));
    Notices* notices = w.actions.notices();
    auto seen = [qw, notices] {
        notices->setSeen(qw->isVisible() && qw->isActive() && qw->visibility() != QWindow::Minimized);
    };
    connect(qw, &QWindow::visibleChanged, notices, seen);
    connect(qw, &QWindow::activeChanged, notices, seen);
    connect(qw, &QWindow::visibilityChanged, notices, seen);
    // A window out of sight keeps no box open.
    Window* kept = &w;
    connect(qw, &QWindow::visibleChanged, this, [kept](bool visible) {
        if (!visible)
            closeBoxes(*kept);
    });

    windows.push_back(std::move(made));
    w.keeper->show();
    if (w.serverSession)
        w.serverSession->startWindow();
    tellUnseen();
    return true;
}

void WallWindows::cascade(Window& made, QWindow* asking)
{
    if (made.slot.saved().place || !asking || asking->windowStates() != Qt::WindowNoState)
        return;
    QRect r = asking->geometry();
    const QRect area = asking->screen() ? asking->screen()->availableGeometry() : QRect();
    for (int tries = 0; tries <= count(); ++tries) {
        QRect next = r.translated(cascadeStep, cascadeStep);
        if (area.isValid() && !area.contains(next))
            next.moveTopLeft(area.topLeft() + QPoint(cascadeStep, cascadeStep));
        r = next;
        const bool taken = std::any_of(windows.cbegin(), windows.cend(), [&](const auto& w) {
            return w->window->geometry().topLeft() == r.topLeft();
        });
        if (!taken)
            break;
    }
    made.window->setGeometry(r);
}

void WallWindows::openAnother()
{
    QObject* from = sender();
    QWindow* asking = from && from->isWindowType() ? static_cast<QWindow*>(from) : nullptr;
    if (makeWindow(asking))
        return;
    if (Window* at = windowOf(from))
        at->actions.notices()->tell(Notices::Info, tr("Zorv opens no more than %1 windows.").arg(mostWindows));
}

// A close is refused while the window holds a picture being saved, an add or edit box waits for
// its answer, or a file of a wall is being worked on (the window says so); one that passes closes
// the window for good unless it is the last, which is only hidden (the program stays in the tray).
bool WallWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close || quitting)
        return QObject::eventFilter(watched, event);
    Window* w = windowOf(watched);
    if (!w)
        return QObject::eventFilter(watched, event);
    if (fileBusy(*w)) {
        w->actions.tell(tr("A file of a wall is being worked on in this window, and closing it would cut that off. "
                           "Let it finish, or cancel it, then close the window."),
            false);
        event->ignore();
        return true;
    }
    if (w->window->property("screenshotHoldsWindow").toBool() || boxBusy(*w)) {
        event->ignore();
        return true;
    }
    const auto open = std::count_if(windows.cbegin(), windows.cend(), [](const auto& x) { return !x->closing; });
    if (open > 1 && !w->closing) {
        w->closing = true;
        QTimer::singleShot(0, this, [this, w] { closeWindow(w); });
    }
    return QObject::eventFilter(watched, event);
}

void WallWindows::closeWindow(Window* window)
{
    const auto at = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.get() == window; });
    if (at == windows.end())
        return;
    const int index = static_cast<int>(at - windows.begin());
    takeDown(*window);
    const QList<QPair<Notices::Kind, QString>> waiting = window->actions.notices()->takeWaiting();
    std::unique_ptr<Window> gone = std::move(*at);
    windows.erase(at);
    gone.reset();
    const auto heir = std::find_if(windows.cbegin(), windows.cend(), [](const auto& w) { return !w->closing; });
    if (heir != windows.cend())
        for (const auto& [kind, text] : waiting)
            (*heir)->actions.notices()->tellWhenSeen(kind, text);
    core::Settings::Values values = settings.values();
    if (index < values.windows.size()) {
        values.windows.removeAt(index);
        (void)settings.save(std::move(values));
    }
    for (int i = index; i < count(); ++i)
        windows[i]->slot.moveTo(static_cast<unsigned>(i));
    tellUnseen();
}

void WallWindows::tellUnseen()
{
    mainWall.setUnseen(std::all_of(windows.cbegin(), windows.cend(), [](const auto& w) { return w->wall.unseen(); }));
}

void WallWindows::allowClosing()
{
    quitting = true;
}

bool WallWindows::isIdle(const Window& w) const
{
    const QVariantMap run = w.actions.run();
    return !(w.control.on() || w.control.asking() || w.control.busy() || w.actions.busy() ||
             run.value(QStringLiteral("running")).toBool() || boxBusy(w) || fileBusy(w) ||
             w.window->property("screenshotHoldsWindow").toBool());
}

bool WallWindows::restricted() const
{
    return workspaces->allowed() == false;
}

bool WallWindows::anyBusyOrClosing() const
{
    return std::any_of(windows.cbegin(), windows.cend(), [this](const auto& w) { return w->closing || !isIdle(*w); });
}

QList<core::WallWindow> WallWindows::currentLayout()
{
    if (quitting || restricted() || anyBusyOrClosing())
        return {};
    QList<core::WallWindow> layout;
    for (const auto& w : windows) {
        w->keeper->remember();
        core::WallWindow record = w->slot.saved();
        record.source = sourceOf(*w);
        layout.append(record);
    }
    return layout;
}

bool WallWindows::askToOpenLayout(const QList<core::WallWindow>& layout)
{
    if (quitting || restricted() || anyBusyOrClosing() || layout.isEmpty() || layout.size() > mostWindows)
        return false;
    QTimer::singleShot(0, this, [this, layout] { openWorkspace(layout); });
    return true;
}

void WallWindows::openWorkspace(const QList<core::WallWindow>& layout)
{
    auto problem = [this](const QString& text) {
        workspaces->setProblem(text);
        Q_EMIT workspaces->problemReported(text);
    };
    if (quitting || restricted() || anyBusyOrClosing()) {
        problem(tr("The workspace was not opened because another operation started."));
        return;
    }
    const QList<core::WallWindow> before = currentLayout();
    const int k = count();
    while (count() < layout.size()) {
        core::Settings::Values values = settings.values();
        while (values.windows.size() <= count())
            values.windows.append(core::WallWindow{});
        values.windows[count()] = layout.at(count());
        settings.change(std::move(values));
        if (!makeWindow(nullptr)) {
            while (count() > k)
                closeWindow(windows.back().get());
            core::Settings::Values back = settings.values();
            back.windows = before;
            (void)settings.save(std::move(back));
            problem(tr("Zorv could not create every window. Your previous workspace is still open."));
            return;
        }
    }
    while (count() > layout.size())
        closeWindow(windows.back().get());
    for (int i = 0; i < count(); ++i) {
        Window& w = *windows[i];
        closeBoxes(w);
        w.files.reset();
        Q_EMIT w.actions.closeAsked();
        Q_EMIT w.actions.formCloseAsked();
        w.actions.answer(false);
        const QString source = layout.at(i).source.isEmpty() ? QStringLiteral("pc") : layout.at(i).source;
        sessionOf(w).chooseSource(source);
        (void)w.choices->apply(layout.at(i));
        w.keeper->place(layout.at(i).place);
    }
    core::Settings::Values values = settings.values();
    values.windows = currentLayout();
    if (!settings.save(std::move(values)).ok())
        problem(tr("The workspace is open, but the current layout could not be saved on this PC."));
}

int WallWindows::activeIndex() const
{
    for (int i = count() - 1; i >= 0; --i)
        if (windows[i]->window->isActive())
            return i;
    return 0;
}

void WallWindows::openChosen(const QString& source, const QString& machine)
{
    if (windows.empty())
        return;
    int a = activeIndex();
    if (sessionOf(*windows[a]).sourceKey() != source)
        for (int i = 0; i < count(); ++i)
            if (sessionOf(*windows[i]).sourceKey() == source) {
                a = i;
                break;
            }
    Window& w = *windows[a];
    WindowKeeper::bringToFront(w.window.get());
    sessionOf(w).openIncident(source, machine, w.wall);
}

void WallWindows::chooseDecoding(unsigned choice)
{
    decoding = choice;
    for (const auto& w : windows)
        if (w->gpu)
            w->gpu->setDecoding(static_cast<std::int32_t>(choice));
}

void WallWindows::tellProblem(const QString& text)
{
    if (windows.empty())
        return;
    int a = activeIndex();
    windows[a]->actions.tell(text, false);
}

QString WallWindows::whatStopsInstalling() const
{
    if (std::any_of(windows.cbegin(), windows.cend(), [this](const auto& w) { return !isIdle(*w); }))
        return installWords("Finish active control, actions and file operations in all Zorv windows before installing.");
    for (const auto& w : windows) {
        const QString title = w->window->property("unsavedEdit").toString();
        if (!title.isEmpty())
            return installWords("\"%1\" has changes that are not saved. Save them or close it before installing.").arg(title);
    }
    const bool mediaChanging = std::any_of(windows.cbegin(), windows.cend(), [](const auto& w) {
        return w->actions.media()->changing();
    });
    if (mediaChanging)
        return installWords(
            "Virtual media are being uploaded or changed in a Zorv window. Let that finish before installing.");
    if (!mainSession.wall().underWay().isEmpty() || !mainSession.wall().ownUnderWayTable().isEmpty())
        return installWords("An action sent to a machine has not been answered yet. Wait for its answer before installing.");
    if (core::SetupOverrides::shared().busy())
        return installWords("A start into BIOS setup of a server is under way. Install once it has ended.");
    return {};
}

} // namespace zorv::ui
