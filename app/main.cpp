#include "app/cache_folders.h"
#include "app/crash_records.h"
#include "app/display_lost.h"
#include "app/end_roads.h"
#include "app/hand_over_end.h"
#include "app/identity.h"
#include "app/install_markers.h"
#include "app/package_check.h"
#include "app/package_environment.h"
#include "app/library_caches.h"
#include "app/lifetime.h"
#include "app/memory_given_back.h"
#include "app/quit_drain.h"
#include "app/quit_requests.h"
#include "app/root_window.h"
#include "app/screenless_platform.h"
#include "app/setup_checks.h"
#include "app/setup_temp.h"
#include "app/shared_gl_context.h"
#include "app/single_instance.h"
#include "app/start_boxes.h"
#include "app/start_notices.h"
#include "app/sudden_ends.h"
#include "app/unfinished_update.h"
#include "app/watch_minute.h"
#include "core/alerts/incidents.h"
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/redfish/controller_goodbyes.h"
#include "core/journal/video_diagnostics.h"
#include "core/localwall/local_wall.h"
#include "core/records/setup_overrides.h"
#include "core/secrets/pacing_file.h"
#include "core/secrets/secret_store.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/auto_start.h"
#include "core/store/data_folder.h"
#include "core/store/package_identity.h"
#include "core/store/profile.h"
#include "core/store/save_leftovers.h"
#include "core/store/settings.h"
#include "core/store/settings_file.h"
#include "core/updates/install_marker.h"
#include "core/updates/program_updates.h"
#include "core/updates/setup_marks.h"
#include "core/updates/update_source.h"
#include "core/updates/updates.h"
#include "ui/jpeg_summary.h"
#include "ui/profile_lock.h"
#include "ui/live/video_tile.h"
#include "ui/live/window_drawing.h"
#include "engine/gpu_core.h"
#include "platform/bound_at_load.h"
#include "platform/browser_opener.h"
#include "platform/end_signals.h"
#include "platform/file_lock.h"
#include "platform/render_nodes.h"
#include "platform/started_environment.h"
#include "platform/standard_descriptors.h"
#include "platform/stay_awake.h"
#include "platform/x11/x_display.h"
#include "ui/control/control_view.h"
#include "ui/control/relative_pointer.h"
#include "ui/control/x_key_source.h"
#include "ui/actions/actions_view.h"
#include "ui/actions/own_actions_view.h"
#include "ui/alerts/alerts_view.h"
#include "ui/lock/app_lock.h"
#include "ui/media/media_view.h"
#include "ui/ownwall/add_kvm_view.h"
#include "ui/ownwall/edit_kvm_view.h"
#include "ui/ownwall/own_files_view.h"
#include "ui/ownwall/own_kvms_view.h"
#include "ui/ownwall/own_wall.h"
#include "ui/serverfiles/files_view.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/quick_access.h"
#include "ui/settings/settings_view.h"
#include "ui/settings/updates_view.h"
#include "ui/shell/file_door.h"
#include "ui/shell/show_in_folder.h"
#include "ui/tray/desktop_news.h"
#include "ui/tray/tray_icon.h"
#include "ui/tray/tray_keeper.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/session_view.h"
#include "ui/wall/wall_pace.h"
#include "ui/windows/update_notices.h"
#include "ui/windows/wall_windows.h"
#include "ui/wall/wall_view.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <string_view>

// The module "Zorv" is linked in statically: its native types are registered by this call.
void qml_register_types_Zorv();

namespace {

using namespace zorv;

constexpr auto key = "ZORV Devozid";

int stopWith(QMessageBox::Icon icon, const QString& text, int exitCode)
{
    QMessageBox box(icon, QStringLiteral("Zorv"), text);
    ui::showStartBox(box);
    return exitCode;
}

// The module "Zorv" and the native types its files use.
void registerQmlTypes()
{
    qml_register_types_Zorv();
    ui::registerVideoTile();
    ui::registerControlView();
    ui::registerRelativePointer();
    ui::registerSessionView();
}

// What the start found before the application object was made.
struct EarlyStart {
    bool noRuntime = false;  // no folder of the user's own for the marks shared with the setup program
    bool afterSetup = false; // started anew after a setup program, which may have refused its work
    QString librariesSaid;   // where the libraries keep their caches, when not in the user's cache folder
};

// Everything from the application object on; the crash records it made outlive it. quitted:
// set once the run quit through its event loop, whose road was told then.
int run(int& argc, char** argv, std::unique_ptr<ui::CrashRecords>& crashRecords, const EarlyStart& early,
        const ui::HeldFolder& cacheRoot, bool& quitted)
{
    // The video engine draws with OpenGL inside Qt Quick's frame and shares its textures and
    // programs with every window's context; on a software rasteriser the windows draw in
    // software instead, chosen once the renderer is known.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // The small pictures the windows share (icons, marks) fill a fraction of Qt Quick's usual
    // 2048 by 1024 atlas, and a fresh atlas is written whole before the first frame; a quarter
    // of it is made ready sooner. What a user set stands.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "1024");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    // Without a display Qt would end the process itself, with words about reinstalling it.
    const ui::DisplayReach reach{[](const QString& display) { return platform::x11::displayOpens(display.toLocal8Bit()); },
                                 ui::waylandPlatformThere()};
    if (const QString problem =
            ui::missingDisplayProblem(argc, argv, qEnvironmentVariable("QT_QPA_PLATFORM"),
                                      qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"), reach);
        !problem.isEmpty()) {
        qCritical("%s", qUtf8Printable(problem));
        return 1;
    }
    QApplication app(argc, argv);
    qCDebug(ui::startTrail, "built application");
    ui::setApplicationIdentity(QStringLiteral(ZORV_VERSION));
    // The package self test opens no window and holds no guard: it checks, maybe reports, ends.
    const QStringList words = QCoreApplication::arguments();
    if (words.contains(QStringLiteral("--check-package"))) {
        registerQmlTypes();
        const int answer = ui::checkPackage();
        const qsizetype health = words.indexOf(QStringLiteral("--health-check"));
        if (health < 0)
            return answer;
        return ui::reportHealth(words.value(health + 1), answer, QCoreApplication::applicationFilePath()) ? answer : 2;
    }
    // On a platform that shows no window (a test shell's QT_QPA_PLATFORM left set) the program
    // would sit in its loop seen by nobody, and so would any box of the start: it ends, saying why.
    if (const QString problem =
            ui::screenlessPlatformProblem(QGuiApplication::platformName(), qEnvironmentVariable("QT_QPA_PLATFORM"));
        !problem.isEmpty()) {
        qCritical("%s", qUtf8Printable(problem));
        return 1;
    }
    // Without a folder of the user's own for the marks it shares with the setup program, the
    // program cannot tell whether a setup program works on it: it says so and ends.
    if (early.noRuntime) {
        qCritical("%s", qUtf8Printable(ui::noRuntimeFolderText()));
        return stopWith(QMessageBox::Critical, ui::noRuntimeFolderText(), 1);
    }
    // An update the setup program left half-done keeps the program from starting until the
    // setup program has finished it or put the earlier version back; the box offers to have it
    // done now.
    if (const auto markers = ui::checkInstallMarkers(QCoreApplication::applicationDirPath());
        markers.state == ui::MarkerCheck::unfinished)
        return ui::offerToEndUpdate(QCoreApplication::applicationDirPath(), markers);

    // Outlives every window and the engine, as a shared context made by the application would.
    std::optional<ui::SharedGlContext> sharedGl;
    ui::Lifetime life;
    // An installed copy holds its mark from before it looks for a setup program to its very end,
    // past every other guard: a setup program that finds it held waits for this copy's answer or
    // end, so it never installs under a copy that is still starting or already ending.
    if (core::packagingOf(QCoreApplication::applicationDirPath()) == core::Packaging::setup)
        life.make<platform::FileLock>("program mark", core::programMarkPath(core::runtimeFolder()));
    auto& single = life.make<ui::SingleInstance>("single-instance guard", QString::fromLatin1(key));
    if (single.failed())
        return stopWith(QMessageBox::Critical, single.problem(), 1);
    if (!single.first()) {
        qInfo("Zorv: a copy runs already for this account in this session; it was asked to show its windows, and "
              "this start ends.");
        return 0;
    }
    // A setup program at work on the program is left to it; a copy that comes after one (it was
    // closed for an update, which may have been refused) starts whatever another setup does.
    if (!early.afterSetup && core::setupRunning(core::runtimeFolder())) {
        qInfo("Zorv: a setup program is at work on it, so this start ends.");
        return 0;
    }

    const QString settingsPath = core::Settings::defaultPath();
    // Data the user cannot read stops the start before anything is touched.
    if (const QString problem = core::checkDataFolder(settingsPath); !problem.isEmpty())
        return stopWith(QMessageBox::Critical, problem, 1);

    const auto& profileLock = life.make<ui::ProfileLock>("profile lock", core::runningPathOf(settingsPath));
    if (!profileLock.held()) {
        if (profileLock.heldElsewhere() && core::setupRunning(core::runtimeFolder())) {
            qInfo("Zorv: a setup program is at work on it, so this start ends.");
            return 0;
        }
        if (profileLock.heldElsewhere())
            return stopWith(QMessageBox::Information, profileLock.problem(), 0);
        return stopWith(QMessageBox::Critical, profileLock.problem(), 1);
    }
    // The graphics card chosen in the Video section is the one the driver opens, for this whole
    // run: it is taken before the driver loads, and a card chosen later at the next start.
    {
        bool kvmsWhole = false;
        const auto saved = core::readSettingsFile(settingsPath, 1, 0, kvmsWhole);
        engine::takeCardAtStart(ui::adapterChoiceOf(saved ? saved->graphics_card : QString()), platform::renderNodes());
    }
    // The graphics driver loads beside the objects below; the windows wait for it.
    sharedGl.emplace();

    // The cache's folders are judged the whole way, as the downloads are, below the cache's root
    // as the start held it: where another user may change one, nothing is made or kept there and
    // the start goes on without crash records and journal, which About says. A link of the
    // user's own on the way is taken as it was judged. The downloads' folder is judged again by
    // the updates at their every step, below the cache's root judged anew; they are handed both
    // paths.
    auto* diagnostics =
        &life.make<ui::HeldFolder>("diagnostics folder", ui::holdCacheFolder(ui::CacheArea::Diagnostics, cacheRoot));
    const QString& downloads =
        life.make<QString>("downloads folder", ui::holdCacheFolder(ui::CacheArea::Downloads, cacheRoot).path());
    if (diagnostics->isHeld()) {
        crashRecords = std::make_unique<ui::CrashRecords>(*diagnostics);
        qCDebug(ui::startTrail, "built crash records");
    } else {
        qWarning("Zorv: keeps no crash records and no video diagnostics journal, as %s is no folder for them: %s.",
                 qUtf8Printable(diagnostics->path()), qUtf8Printable(diagnostics->why()));
    }
    ui::endAsALostDisplay();

    const core::VideoDiagnostics* journal = nullptr;
    if (diagnostics->isHeld())
        journal = &life.make<core::VideoDiagnostics>("video diagnostics journal", diagnostics->descriptor(),
                                                     QStringLiteral("video.jsonl"), 1048576);
    ui::setCrashLastWords(&core::VideoDiagnostics::flushBeforeCrash);
    core::VideoDiagnostics::record("application_start", {{"schema", 1}});
    // Said on stderr as main began; the journal keeps it by number (the cause's place in its list).
    if (const auto lazy = platform::whyBoundLazily(); lazy.bindsLazily())
        core::VideoDiagnostics::record("bound_lazily", {{"cause", qint64(lazy.cause)}, {"error", lazy.error}});
    // Which road ends the run is told as its loop ends, before anything else runs then.
    auto& endRoads = life.make<ui::EndRoads>("end roads", quitted);
    auto& about = life.make<ui::AboutModel>("about model");
    // A folder that was refused is never offered to be opened.
    if (!diagnostics->isHeld()) {
        about.diagnosticsRefused(diagnostics->path(), diagnostics->why());
    } else {
        about.serveDiagnostics(
            [folder = diagnostics->path()] { return platform::openOnItsOwn(QUrl::fromLocalFile(folder)); });
        if (!journal->opened())
            about.journalNotOpened(diagnostics->path() + QStringLiteral("/video.jsonl"));
    }
    if (!early.librariesSaid.isEmpty())
        about.librariesKeepTheirCaches(early.librariesSaid);

    auto& wallView = life.make<ui::WallView>("wall view", nullptr, 20000);

    // Saves a kill cut short left their temporary copies; no other copy saves now.
    core::removeSaveLeftovers(settingsPath);
    const auto& profile = life.keep("profile notice texts", std::make_unique<core::ProfileStart>(
                                                                core::startProfile(settingsPath, QCoreApplication::applicationVersion())));
    auto& settings = life.make<core::Settings>("settings", settingsPath);
    if (!profile.copyOwed.isEmpty())
        settings.oweCopy(profile.copyOwed);
    auto& look = life.make<ui::Look>("look", settings, ui::Look::SchemeTaker{});

    auto& autoStart = life.keep("auto-start", core::makeAutoStart(QCoreApplication::applicationFilePath(),
                                                                  QString::fromLatin1(key), core::packageFamilyName()));
    auto& settingsView = life.make<ui::SettingsView>("settings view", autoStart, settings);
    auto& updates = life.make<core::Updates>("updates", core::thisUpdateSource(core::programUpdates()), settings,
                                             life.make<QNetworkAccessManager>("network access"), downloads);
    updates.setCacheRoot(cacheRoot.path());
    auto& updatesView = life.make<ui::UpdatesView>("updates view", updates);
    settingsView.setUpdates(&updatesView);

    registerQmlTypes();
    auto& engine = life.make<QQmlApplicationEngine>("QML engine");
    auto& root = life.keep("root component", ui::rootComponent(engine));

    auto& sessionView = life.make<ui::SessionView>("session view");
    auto& trayIcon = life.keep("tray icon", ui::systemTrayIcon());
    auto& trayKeeper = life.make<ui::TrayKeeper>("tray keeper", trayIcon, sessionView, wallView, settings);
    // The loop ends on its next turn, after the menu's handler has returned.
    QObject::connect(&trayKeeper, &ui::TrayKeeper::quitAsked, &endRoads,
                     [&endRoads] { endRoads.note(ui::EndRoad::trayQuit); });
    QObject::connect(&trayKeeper, &ui::TrayKeeper::quitAsked, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&single, &ui::SingleInstance::askedToShow, &trayKeeper, &ui::TrayKeeper::showWindows);
    // A second start ends before it has a journal of its own: this copy, which it asked to show
    // its windows, tells it in its journal.
    QObject::connect(&single, &ui::SingleInstance::askedToShow, &trayKeeper,
                     [] { core::VideoDiagnostics::record("second_start_shown", {}); });
    auto& wallPace = life.make<ui::WallPace>("wall pace", settings);
    wallPace.follow(&wallView);

    auto& secrets = life.keep("secret store", core::windowsSecrets(QString::fromLatin1(key)));
    life.make<core::PacingFile>("sign-in pacing file", core::SignInPacing::shared(), core::signInsPathOf(settingsPath),
                                secrets)
        .read();
    core::SetupOverrides::shared().openAt(core::setupOverridesPathOf(settingsPath));

    auto& appLock = life.make<ui::AppLock>("app lock", secrets, core::lockedPathOf(settingsPath));
    settingsView.setSecurity(&appLock);
    auto& ownWall = life.make<ui::OwnWall>("own wall", settings, secrets, ui::OwnWall::Paces{},
                                           ui::ownPacesOf(QProcessEnvironment::systemEnvironment()));
    ownWall.useAppLock(appLock);
    core::LocalWall& localWall = ownWall.wall();
    auto& handOver = life.make<ui::HandOverEnd>("hand-over at quit", ui::HandOverPace{50000, 9000},
                                                [] { ui::endForHandOver(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &ownWall, [&ownWall, &handOver] {
        ui::drainAtQuit([&ownWall] { ownWall.stop(); },
            [] {
                // Server controllers get their sessions back, and boot overrides still set are
                // cleared.
                core::ControllerGoodbyes::instance()->waitAtExit(5000);
                // JetKVM connections let go of still give the keys they hold back to the device.
                core::JetKvmConnection::waitForLetGo(2550);
            },
            handOver);
    });
    // Settings a wall file brought: the wall's picture pace, and whether updates are looked for.
    QObject::connect(&localWall, &core::LocalWall::portableSettingsChanged, &wallPace, &ui::WallPace::takeSaved);
    QObject::connect(&localWall, &core::LocalWall::portableSettingsChanged, &updates, &core::Updates::changed);
    auto& ownActions = life.make<ui::OwnActionsView>("own actions view", localWall.actions(), [&appLock] { return appLock.restricted(); });
    auto& ownKvms = life.make<ui::OwnKvmsView>("own kvms view");
    ownKvms.watch(&localWall);

    auto& incidents = life.make<core::Incidents>("incidents", core::incidentsPathOf(settingsPath),
                                                 [] { return QDateTime::currentDateTimeUtc(); });
    auto& alerts = life.make<ui::AlertsView>("alerts view", incidents, appLock);
    auto& quickAccess = life.make<ui::QuickAccess>("quick access", settings, alerts, appLock);
    trayKeeper.setQuickAccess(&quickAccess);
    localWall.screenWatch().summarizeWith(&ui::jpegSummary);
    localWall.screenWatch().keepIn(core::alertPicturesOf(settingsPath));
    QObject::connect(&localWall.screenWatch(), &core::ScreenWatch::alerted, &alerts,
                     [&alerts](const core::ScreenWatch::Event& event) {
                         alerts.screenAlerted(QStringLiteral("pc"), event);
                     });

    auto& session = life.make<ui::ServerSession>("server session", sessionView, wallView, settings, &secrets, 4000);
    session.useThisPc(localWall);
    session.useAppLock(appLock);
    session.useAlertsView(alerts);
    session.useQuickAccess(quickAccess);
    ui::tellAlertsOnTheDesktop({alerts, trayIcon, wallView, settings, settingsView, appLock, session});
    session.useUrlOpener([](const QUrl& page, std::function<void(bool)> told) {
        platform::openInBrowser(page, QCoreApplication::instance(), std::move(told));
    });

    // What the settings box shows of the program: the saved actions (told of every change of
    // the lock), the alerts, the graphics cards where this machine offers any, and the
    // incidents an incident's details ask for.
    settingsView.setSavedActions(&ownActions);
    QObject::connect(&appLock, &ui::AppLock::changed, &ownActions, &ui::OwnActionsView::lockChanged);
    settingsView.setAlerts(&alerts);
    settingsView.serveCardNames([](engine::AdapterChoice choice) {
        return platform::hasRenderNodes() ? QString::fromStdString(engine::adapterDescription(choice)) : QString();
    });
    settingsView.serveCardHasMonitor([](engine::AdapterChoice choice) { return engine::adapterHasMonitor(choice); });
    QObject::connect(&session, &ui::ServerSession::incidentDetailsAsked, &settingsView, &ui::SettingsView::showIncidents);

    const auto& factory = life.make<ui::WindowFactory>("window makers", root);
    auto& stayAwake = life.make<platform::StayAwake>("stay awake");
    ui::WallWindows::Makers makers;
    makers.window = [&factory, &about, &look, &settingsView, &ownKvms](const ui::WallWindows::Faces& faces) {
        auto window = factory.make({&faces.session, &faces.workspaces, &faces.wall, &faces.actions, &faces.control,
                                    &about, &look, &settingsView, &faces.adding, &faces.editing, &ownKvms, &faces.ownFiles,
                                    &faces.files});
        if (window)
            faces.actions.media()->chooseFile = ui::qtImageDoor(window.get());
        return window;
    };
    makers.adding = [&ownWall](ui::AddKvmView& box) { ownWall.serve(box); };
    makers.editing = [&ownWall](ui::EditKvmView& box) { ownWall.serve(box); };
    makers.ownFiles = [&ownWall](ui::OwnFilesView& box) { ownWall.serve(box); };
    // The graphics card chosen is read once: a card chosen later is taken at the next start.
    engine::GpuOptions gpuOptions;
    gpuOptions.choice = settingsView.cardChoice();
    makers.gpu = [gpuOptions]() mutable -> std::unique_ptr<engine::Gpu> {
        gpuOptions.painted = ui::windowsPainted();
        auto made = engine::GpuCore::make(gpuOptions);
        if (!made.ok()) {
            qWarning("Zorv: the window shows no pictures: %s", made.error().message.c_str());
            return nullptr;
        }
        return std::move(made).value();
    };
    makers.stayAwake = [&stayAwake](bool awake) { stayAwake.set(awake); };
    makers.keySource = [](QWindow& window) { return ui::keySourceFor(&window); };
    auto& windows = life.make<ui::WallWindows>("wall windows", std::move(makers), wallView, settings, wallPace,
                                               &trayKeeper, session);
    windows.chooseDecoding(static_cast<unsigned>(settingsView.decoding()));
    QObject::connect(&settingsView, &ui::SettingsView::decodingChosen, &windows,
                     [&windows, &settingsView] { windows.chooseDecoding(static_cast<unsigned>(settingsView.decoding())); });
    QObject::connect(&trayIcon, &ui::TrayIcon::notificationOpened, &windows, &ui::WallWindows::openChosen);
    QObject::connect(&trayIcon, &ui::TrayIcon::shortcutChosen, &windows, &ui::WallWindows::openChosen);
    QObject::connect(&alerts, &ui::AlertsView::openAsked, &windows,
                     [&windows](const QString& scope) { windows.openChosen(scope, QString()); });
    QObject::connect(&quickAccess, &ui::QuickAccess::problem, &windows, &ui::WallWindows::tellProblem);
    QObject::connect(&session, &ui::ServerSession::incidentUnavailable, &windows, [&windows] {
        windows.tellProblem(ui::WallWindows::tr("This machine is no longer available to this account."));
    });
    for (const auto& [ending, road] : {std::pair(&ui::AppLock::quitAsked, ui::EndRoad::appLockQuit),
                                       std::pair(&ui::AppLock::resetFinished, ui::EndRoad::appLockReset)})
        QObject::connect(&appLock, ending, &windows, [&windows, &endRoads, road] {
            endRoads.note(road);
            windows.allowClosing();
            QCoreApplication::quit();
        });
    // The updates: what holds an install is what holds the windows; the setup program's quit
    // starts the hand-over's deadline, lets the windows close and ends the loop.
    updatesView.serveWhatHolds([&windows] { return windows.whatStopsInstalling(); });
    updatesView.serveInstall(
        [&windows, &appLock] { return !appLock.restricted() && windows.whatStopsInstalling().isEmpty(); });
    updatesView.serveShowFile([&appLock](const QString& path) { return !appLock.restricted() && ui::showInFolder(path); });
    const auto quitForSetup = [&windows, &handOver, &endRoads](ui::EndRoad road) {
        endRoads.note(road);
        handOver.start();
        windows.allowClosing();
        QCoreApplication::quit();
    };
    updatesView.serveQuit([quitForSetup] { quitForSetup(ui::EndRoad::install); });
    QObject::connect(&updates, &core::Updates::available, &windows,
                     [&updates, &trayIcon, &windows] { ui::tellUpdateAvailable(updates, trayIcon, windows); });
    QObject::connect(&updates, &core::Updates::afterSetupTold, &windows,
                     [&updates, &windows] { ui::tellAfterSetup(windows, updates); });
    // A check is asked for soon after the start and then every minute; it runs when one is due.
    auto* checkTimer = new QTimer(&updates);
    QObject::connect(checkTimer, &QTimer::timeout, &updates, [&updates, checkTimer] {
        checkTimer->setInterval(60000);
        updates.checkIfDue(QDateTime::currentDateTimeUtc());
    });
    checkTimer->start(15000);
    // A logout, a service manager's stop or `kill` quits as the tray's Quit does, told with its
    // sender.
    QObject::connect(new platform::EndSignals(&app), &platform::EndSignals::asked, &trayKeeper,
                     [&endRoads, &trayKeeper](int signal, platform::EndSignals::Sender sender) {
                         endRoads.noteSignal(signal, sender);
                         trayKeeper.quit();
                     });
    sharedGl->install();
    // Where the renderer is a software rasteriser the windows draw in software.
    ui::useWindowDrawing(ui::chooseWindowDrawing(sharedGl->renderer()));
    if (!windows.openSaved()) {
        qCritical("Zorv: no wall window could be opened, so this start ends.");
        return 1;
    }
    qCDebug(ui::startTrail, "made wall window");
    // The saved server session starts once: now, or on the first change of the app lock that
    // no longer holds the start (its set-up done, its reset ended, the secret store back).
    bool resumed = false;
    const auto resumeOnce = [&appLock, &session, &resumed] {
        if (resumed || appLock.holdsStart())
            return;
        resumed = true;
        session.resume();
    };
    QObject::connect(&appLock, &ui::AppLock::changed, &session, resumeOnce);
    resumeOnce();
    QQuickWindow* window = windows.windowAt(0);
    // Told on the render thread as the first frame is swapped: the GUI thread may be in the
    // next frame's sync by then.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] { qCDebug(ui::startTrail, "drawn wall window"); },
                     Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    // The libraries' versions are read once the window stands, on the GUI thread: reading them
    // starts GStreamer, which the first frame need not wait for.
    QObject::connect(window, &QQuickWindow::frameSwapped, &about, &ui::AboutModel::readLibraries,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    ui::tellStartNotices(*windows.actionsOf(0), settings, profile.message, core::SetupOverrides::shared());
    ui::tellAfterSetup(windows, updates);
    // A copy the setup program installed answers its requests to close.
    if (updates.source().packaging == core::Packaging::setup) {
        const QString runtime = core::runtimeFolder();
        life.make<ui::QuitRequests>("quit requests",
                                    ui::QuitRequests::Names{core::quitSocketPath(runtime), core::setupLockPath(runtime),
                                                            core::quitWantedPath(runtime)},
                                    [&windows] { return windows.whatStopsInstalling(); },
                                    [quitForSetup] { quitForSetup(ui::EndRoad::setupAsked); }, 12000);
    }

    // What the threads freed goes back to the system once a minute.
    life.make<ui::MemoryGivenBack>("memory given back", 60000);

    qCDebug(ui::startTrail, "entered event loop");
    return app.exec();
}

// The whole run, from the first moments of the start.
int start(int argc, char* argv[])
{
    // What came before is the loading of the libraries.
    qCDebug(zorv::ui::startTrail, "entered main");
    // Before anything else: a setup program at work is waited for or left alone.
    bool afterUpdate = false;
    bool checkPackage = false;
    for (int i = 1; i < argc; ++i) {
        afterUpdate = afterUpdate || std::string_view(argv[i]) == "--after-update";
        checkPackage = checkPackage || std::string_view(argv[i]) == "--check-package";
    }
    // A logout, a service manager's stop or `kill` that comes while the program starts quits
    // as soon as its loop runs, as it would later.
    if (!afterUpdate && !checkPackage)
        zorv::platform::EndSignals::catchFromNow();
    // The user's cache folder as this start finds it, or makes it and finds it then: what the
    // libraries' caches and the program's own folders below it follow.
    const zorv::ui::HeldFolder cacheRoot = zorv::ui::holdCacheRoot(zorv::ui::cacheRoot());
    EarlyStart early;
    early.afterSetup = qEnvironmentVariableIsSet(zorv::core::afterSetupVariable);
    qunsetenv(zorv::core::afterSetupVariable);
    // A temporary folder of the setup program's, which goes with it, is no folder for this run
    // or for what it starts.
    if (QDir::isAbsolutePath(cacheRoot.path()))
        zorv::ui::resetSetupTemp(zorv::ui::cachePathFor(cacheRoot.path(), zorv::ui::CacheArea::Downloads));
    // What every program this one starts is given, less the setup program's word of which it is
    // (read below): kept before anything is set here for the libraries.
    zorv::platform::keepStartingEnvironment({zorv::core::setupProcessVariable});
    const QString runtime = checkPackage ? QString() : zorv::core::runtimeFolder();
    early.noRuntime = !checkPackage && runtime.isEmpty();
    // A copy started anew after a setup program comes back whatever another setup does.
    if (!checkPackage && !early.noRuntime && (afterUpdate || !early.afterSetup)) {
        switch (zorv::ui::waitForSetup(runtime, afterUpdate, 120000, &zorv::ui::startAnew, &zorv::ui::runsRaised,
                                       zorv::ui::startingSetup())) {
        case zorv::ui::SetupWait::none:
            break;
        case zorv::ui::SetupWait::refused:
            return 3;
        default:
            return 0;
        }
    } else if (checkPackage) {
        // The self test checks the copy as shipped, whatever this shell would load.
        zorv::ui::cleanPackageEnvironment();
    }
    // Before any library that keeps a cache of code there starts.
    const zorv::ui::LibraryCaches libraryCaches = zorv::ui::keepLibraryCachesFromOthers(cacheRoot, runtime);
    if (!libraryCaches.said.isEmpty())
        qWarning("Zorv: %s.", qUtf8Printable(libraryCaches.said));
    early.librariesSaid = libraryCaches.said;
    std::unique_ptr<zorv::ui::CrashRecords> crashRecords;
    bool quitted = false;
    const int code = run(argc, argv, crashRecords, early, cacheRoot, quitted);
    qCDebug(zorv::ui::startTrail, "ended application");
    if (crashRecords) {
        zorv::ui::restoreCrashHandlers(*crashRecords);
        crashRecords.reset();
        qCDebug(zorv::ui::startTrail, "ended crash records");
    }
    if (quitted)
        qInfo("%s", qUtf8Printable(zorv::ui::endedWholeLine(code)));
    return code;
}

// Before anything of the program runs, the libraries' own initialisation included: closed
// standard descriptors are opened on /dev/null before any file takes their numbers, and the
// process is started again once, bound at load, where the processor needs it.
void startBoundAtLoad(int, char** argv, char** environment)
{
    zorv::platform::openClosedStandardDescriptors();
    zorv::platform::startBoundAtLoad(argv, environment);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const boundFirst)(int, char**, char**) = &startBoundAtLoad;

} // namespace

int main(int argc, char* argv[])
{
    // The programs this one starts get the environment it was given.
    zorv::platform::forgetStartedBound();
    if (const auto lazy = zorv::platform::whyBoundLazily(); lazy.bindsLazily())
        qWarning("Zorv: %s.", lazy.sentence().c_str());
    // Every end but main's own return below says which it was.
    zorv::ui::watchSuddenEnds();
    const int code = start(argc, argv);
    zorv::ui::mainReturns();
    return code;
}
