#include "ui/sessions/server_session.h"

#include "base/wiped_text.h"
#include "core/localwall/local_wall.h"
#include "core/rules/server_root.h"
#include "core/secrets/secret_store.h"
#include "core/server/server_address.h"
#include "core/store/settings.h"
#include "core/store/window_slot.h"
#include "core/wall/wall_feed.h"
#include "ui/actions/actions_view.h"
#include "ui/alerts/alerts_view.h"
#include "ui/live/shared_live.h"
#include "ui/live/video_host.h"
#include "ui/lock/app_lock.h"
#include "ui/ownwall/edit_kvm_view.h"
#include "ui/sessions/background_servers.h"
#include "ui/sessions/merged_key.h"
#include "ui/sessions/pc_source.h"
#include "ui/sessions/server_identity.h"
#include "ui/sessions/server_source.h"
#include "ui/sessions/session_lives.h"
#include "ui/settings/quick_access.h"
#include "ui/wall/wall_screen.h"
#include "ui/wall/wall_view.h"

#include <QCoreApplication>
#include <QTimer>

namespace zorv::ui {

namespace {

constexpr int scalesKept = 200;
// How long a live that no window shows any more is kept for a window that may show it again.
constexpr int liveKeptFor = 5000;
constexpr qsizetype serversKept = 32;
const QString pc = QStringLiteral("pc");
const QString connectWord = QStringLiteral("connect");

QString words(const char* text)
{
    return QCoreApplication::translate("Session", text);
}

// Secrets are not read by a session without a store; an empty one stands in for it.
class NoStore : public core::SecretStore {
public:
    base::Result<void> keep(const QString&, const QByteArray&) override { return base::Error("secrets", "none"); }
    QByteArray find(const QString&) override { return {}; }
    base::Result<std::optional<QByteArray>> read(const QString&) override { return std::optional<QByteArray>(); }
    void forget(const QString&) override {}
    base::Result<QStringList> names() override { return QStringList(); }
    base::Result<void> erase(const QString&) override { return {}; }
};

core::SecretStore& storeOr(core::SecretStore* secrets)
{
    static NoStore none;
    return secrets ? *secrets : none;
}

// The URL text of a server address as the server-address rule reads it; empty when it does not.
QString serverText(const QString& typed)
{
    const base::Result<QUrl> root = core::serverRoot(typed);
    return root.ok() ? root->toString() : QString();
}

// A secret typed into the window, in a buffer of its own that is wiped once it is let go.
base::WipedText wiped(const QString& typed)
{
    QString own(typed.constData(), typed.size());
    return base::WipedText(own);
}

} // namespace

ServerSession::ServerSession(SessionView& view, WallView& firstWall, core::Settings& settings,
                             core::SecretStore* secrets, int pictureInterval, QObject* parent)
    : QObject(parent)
    , sessionView(view)
    , settings(settings)
    , secrets(secrets)
    , pictureInterval(pictureInterval)
    , wallScreen(std::make_unique<WallScreen>(storeOr(secrets)))
    , serverSource(std::make_unique<ServerSource>(QStringLiteral("server"), settings, storeOr(secrets), pictureInterval))
    , merged(std::make_unique<MergedWall>(firstWall))
{
    sharedLive = std::make_unique<SharedLive>(liveKeptFor);
    background = std::make_unique<BackgroundServers>(settings, storeOr(secrets), pictureInterval);
    merged->setLiveOpener(sessionLiveOpener(*sharedLive, *merged));
    merged->useWallScreen(*wallScreen);
    serverSource->setWallScreen(wallScreen.get());
    connect(serverSource.get(), &Source::entered, this, [this](const core::Account& account) {
        identity = serverIdentity(serverSource->client().address(), account.name);
    });
    connect(serverSource.get(), &Source::left, this, [this] { identity.clear(); });
    connect(&view, &SessionView::connectAsked, this, [this](const QString& typed) {
        forgetPending();
        goToServer(typed);
    });
    connect(&view, &SessionView::signInAsked, this,
            [this](const QString& name, const QString& password, const QString& code, bool keep) {
                if (!lockRestricts())
                    serverSource->signIn(name, wiped(password), wiped(code), keep);
            });
    connect(&view, &SessionView::trustAsked, this, [this] {
        if (!lockRestricts())
            serverSource->trustCertificate();
    });
    connect(&view, &SessionView::pageAsked, this, [this] {
        if (!showsThisPc() && serverSource->hasWall())
            merged->openPage(serverSource->client().address());
    });
    connect(&view, &SessionView::signOutAsked, this, &ServerSession::signOutHere);
    connect(&view, &SessionView::stopTryingAsked, serverSource.get(), &ServerSource::stopTrying);
    connect(&view, &SessionView::sourceAsked, this, &ServerSession::chooseSource);
    connect(&view, &SessionView::ownWallAsked, this, [this] {
        if (lockRestricts())
            return;
        forgetPending();
        goToThisPc();
    });
    connect(&view, &SessionView::anotherServerAsked, this, &ServerSession::toAnotherServer);
    QPointer<WallView> shownFirst(&firstWall);
    connect(&view, &SessionView::machineAsked, this, [this, shownFirst](const QString& scope, const QString& machine) {
        if (heldByLock || !wallScreen->addresses().isEmpty() || lockRestricts() || !shownFirst || machine.isEmpty())
            return;
        openIncident(scope, machine, *shownFirst);
    });
    connect(serverSource.get(), &ServerSource::changed, this, &ServerSession::tellView);
    connect(wallScreen.get(), &WallScreen::changed, this, [this] {
        if (appLock && !wallScreen->addresses().isEmpty())
            appLock->enterWallScreen();
        listSources();
    });
    tellView();
}

ServerSession::~ServerSession()
{
    for (Joined& window : joined) {
        for (const auto& link : window.links)
            disconnect(link);
        if (window.wall)
            merged->remove(*window.wall);
    }
    joined.clear();
    if (firstSession && alerts && !monitoringKey.isEmpty() && ownsAddress())
        alerts->sourceLost(monitoringKey);
    monitoringKey.clear();
    serverSource->feed().stop();
    if (pcSource)
        pcSource->feed().stop();
    sharedLive.reset();
    background.reset();
    merged.reset();
    pcSource.reset();
    serverSource.reset();
}

bool ServerSession::lockRestricts() const
{
    return appLock && appLock->restricted();
}

bool ServerSession::lockBlocksStart() const
{
    return appLock && appLock->holdsStart();
}

AppLock* ServerSession::lock() const
{
    return appLock.data();
}

bool ServerSession::showsThisPc() const
{
    return pcSource && pcSource->isEntered();
}

QString ServerSession::sourceKey() const
{
    return showsThisPc() ? pc : monitoringKey;
}

bool ServerSession::ownWallSaved() const
{
    return settings.values().own_wall;
}

void ServerSession::setOwnWall(bool on)
{
    if (firstSession || settings.values().own_wall == on)
        return;
    core::Settings::Values values = settings.values();
    values.own_wall = on;
    (void)settings.save(std::move(values));
}

void ServerSession::saveWindowSource()
{
    if (!windowSlot)
        return;
    core::WallWindow saved = windowSlot->saved();
    saved.source = shownSource;
    (void)windowSlot->keep(saved);
}

void ServerSession::tellView()
{
    listSources();
    merged->setArrangeable(showsThisPc() ? pc : serverSource->key());
    SessionView::State state;
    if (showsThisPc()) {
        if (const base::Result<QUrl> suggested = core::serverRoot(settings.values().server))
            state.suggested = core::serverAddressText(*suggested);
        state.stage = QStringLiteral("wall");
        state.manages = true;
        state.ownWall = true;
        state.encrypted = pcSource->allEncrypted();
        sessionView.set(state);
        return;
    }
    const ServerSource::Standing shown = serverSource->standing();
    state.stage = shown.stage;
    state.busy = shown.busy;
    state.problem = shown.problem;
    state.address = shown.address;
    state.suggested = shown.suggested;
    state.certificate = shown.certificate;
    state.certificateBefore = shown.certificateBefore;
    state.encrypted = shown.encrypted;
    state.asksName = shown.asksName;
    state.asksCode = shown.asksCode;
    state.account = shown.account;
    state.role = shown.role;
    state.inContact = shown.inContact;
    state.awaySince = shown.awaySince;
    state.manages = shown.manages;
    state.ownWall = shown.ownWall;
    state.locked = shown.locked;
    state.tryingAgain = shown.tryingAgain;
    sessionView.set(state);
}

bool ServerSession::mayChooseSource() const
{
    return !heldByLock && wallScreen->addresses().isEmpty() && !lockRestricts();
}

void ServerSession::listSources()
{
    if (!mayChooseSource()) {
        sessionView.setSources({}, {}, false);
        sessionView.setSourceTree({});
        return;
    }
    QString current = shownSource;
    if (current.isEmpty())
        current = showsThisPc() ? pc : (address.isEmpty() ? connectWord : address);
    QStringList servers = settings.values().servers;
    if (current != pc && current != connectWord && !servers.contains(current))
        servers.prepend(current);
    QVariantList sources;
    if (pcSource)
        sources.append(QVariantMap{{QStringLiteral("value"), pc}, {QStringLiteral("label"), words("This PC")}});
    for (const QString& server : servers)
        sources.append(QVariantMap{{QStringLiteral("value"), server},
                                   {QStringLiteral("label"), QUrl(server).authority(QUrl::FullyEncoded)}});
    sources.append(QVariantMap{{QStringLiteral("value"), connectWord},
                               {QStringLiteral("label"), words("Connect to another server…")}});
    sessionView.setSources(sources, current, true);

    QVariantList tree;
    for (const QVariant& entry : std::as_const(sources)) {
        const QVariantMap source = entry.toMap();
        const QString value = source.value(QStringLiteral("value")).toString();
        if (value == connectWord)
            continue;
        QString key = value == pc ? pc : first().background->identityOf(value);
        if (key.isEmpty())
            key = value;
        const QVariantMap said = alerts ? alerts->sourceTree(key) : QVariantMap();
        const QString status = said.value(QStringLiteral("status")).toString();
        tree.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("depth"), 0},
                                {QStringLiteral("source"), value},
                                {QStringLiteral("label"), source.value(QStringLiteral("label"))},
                                {QStringLiteral("status"), status.isEmpty() ? words("Open to connect") : status}});
        tree.append(said.value(QStringLiteral("rows")).toList());
    }
    sessionView.setSourceTree(tree);
}

void ServerSession::chooseSource(const QString& source)
{
    if (heldByLock || !wallScreen->addresses().isEmpty() || lockRestricts())
        return;
    if (source == pc) {
        forgetPending();
        goToThisPc();
    } else if (source == connectWord) {
        Q_EMIT sessionView.anotherServerAsked();
    } else if (!source.isEmpty() && serverText(source) == source) {
        forgetPending();
        leaveThisPc();
        serverSource->reset();
        goToServer(source);
    }
}

// The server source joins the merged wall the first time a server is gone to.
void ServerSession::joinServer()
{
    if (serverSourceJoined)
        return;
    serverSourceJoined = true;
    merged->addSource(*serverSource);
    connect(serverSource.get(), &Source::entered, this, [this] { setOwnWall(false); });
    connect(serverSource.get(), &Source::left, this, &ServerSession::wallWasLeft);
}

void ServerSession::goToServer(const QString& text)
{
    if (lockRestricts() || showsThisPc())
        return;
    joinServer();
    if (const QString read = serverText(text); !read.isEmpty()) {
        address = read;
        shownSource = read;
        saveWindowSource();
        first().background->drop(read);
    }
    serverSource->connectTo(text);
    tellView();
}

void ServerSession::signOutHere()
{
    forgetPending();
    if (appLock && appLock->wallScreen()) {
        appLock->ask(QStringLiteral("endScreen"));
        return;
    }
    if (lockRestricts())
        return;
    const QString server = address;
    serverSource->signOut();
    if (server.isEmpty())
        return;
    for (const auto& window : first().windowSessions)
        if (window && window != this && window->address == server) {
            window->forgetPending();
            window->serverSource->disconnectFromServer();
        }
    first().background->drop(server);
}

void ServerSession::goToThisPc()
{
    if (lockBlocksStart() || !pcSource)
        return;
    shownSource = pc;
    saveWindowSource();
    if (pcSource->isEntered())
        return;
    address.clear();
    serverSource->reset();
    pcSource->enter();
    setOwnWall(true);
    tellView();
    if (pcSource->feed().following())
        pcSource->feed().askBoth();
    else
        pcSource->feed().start();
}

void ServerSession::leaveThisPc()
{
    if (!showsThisPc())
        return;
    const bool keepForAlerts = !firstSession && alerts && !heldByLock;
    if (!keepForAlerts)
        pcSource->feed().stop();
    pcSource->leave();
    tellView();
}

void ServerSession::toAnotherServer()
{
    if (lockRestricts())
        return;
    shownSource = connectWord;
    saveWindowSource();
    listSources();
    forgetPending();
    address.clear();
    if (showsThisPc())
        leaveThisPc();
    else
        serverSource->disconnectFromServer();
    tellView();
}

void ServerSession::useThisPc(core::LocalWall& wall)
{
    if (pcSource)
        return;
    localWall = &wall;
    pcSource = std::make_unique<PcSource>(&wall, pictureInterval);
    merged->addSource(*pcSource);
    joinServer();
    connect(pcSource.get(), &PcSource::kvmsChanged, this, &ServerSession::tellView);
    connect(pcSource.get(), &Source::left, this, &ServerSession::wallWasLeft);
    connect(&pcSource->feed(), &core::WallFeed::wallChanged, this, [this] {
        if (alerts && !firstSession)
            alerts->takeMachines(pc, pcSource->feed().machines());
        if (showsThisPc())
            showPendingIncident();
    });
    connect(&pcSource->feed(), &core::WallFeed::statusObserved, this, [this](bool fresh) {
        if (alerts && !firstSession)
            alerts->takeStatuses(pc, pcSource->feed().statuses(), fresh);
    });
    connect(pcSource.get(), &Source::entered, this, [this] {
        if (!alerts)
            return;
        if (!firstSession)
            alerts->sourceMonitoring(pc, true, words("This PC"));
        alerts->addSource(pc, true);
    });
    tellView();
}

void ServerSession::useAppLock(AppLock& lock)
{
    appLock = &lock;
    if (!wallScreen->addresses().isEmpty())
        lock.enterWallScreen();
    merged->setRestricted(lock.restricted());
    connect(&lock, &AppLock::changed, this, [this] {
        merged->setRestricted(appLock->restricted());
        afterLockChange();
    });
    if (!firstSession)
        lock.signOutWallScreen = [this] {
            serverSource->reset();
            for (const auto& window : windowSessions) {
                if (!window)
                    continue;
                window->serverSource->reset();
                if (!window->wallScreen->end().ok())
                    return false;
                window->tellView();
            }
            const bool ended = wallScreen->end().ok();
            tellView();
            return ended;
        };
    connect(&lock, &AppLock::resetStarting, this, &ServerSession::holdBack);
}

void ServerSession::holdBack()
{
    heldByLock = true;
    forgetPending();
    first().background->dropAll();
    if (pcSource)
        pcSource->feed().stop();
    serverSource->reset();
    if (showsThisPc())
        leaveThisPc();
    tellView();
    Q_EMIT wallWasLeft();
}

void ServerSession::afterLockChange()
{
    startWindow();
    listSources();
    monitorSaved();
    if (lockRestricts()) {
        if (appLock && appLock->mode().isEmpty())
            forgetPending();
    } else if (pendingView) {
        openIncident(pendingScope, pendingMachine, *pendingView);
    }
}

void ServerSession::useQuickAccess(QuickAccess& quick)
{
    quickAccess = &quick;
}

void ServerSession::useUrlOpener(MachineActions::Opener opener)
{
    urlOpener = opener;
    merged->useUrlOpener(std::move(opener));
}

void ServerSession::resume()
{
    if (lockBlocksStart())
        return;
    heldByLock = false;
    takeSavedSessions();
    const QString server = settings.values().server;
    if (pcSource && (hasWindowSessions || ownWallSaved() || server.isEmpty()))
        goToThisPc();
    else if (!server.isEmpty())
        goToServer(server);
    monitorSaved();
}

// Servers whose sign-in the secret store remembers are kept in the settings' list of servers,
// so that the alerts follow them too.
void ServerSession::takeSavedSessions()
{
    if (!alerts || !wallScreen->addresses().isEmpty())
        return;
    const base::Result<QStringList> names = storeOr(secrets).names();
    if (!names.ok())
        return;
    static const QString prefix = QStringLiteral("session at ");
    core::Settings::Values values = settings.values();
    for (const QString& name : *names) {
        if (values.servers.size() >= serversKept)
            break;
        if (!name.startsWith(prefix))
            continue;
        const QString server = serverText(name.mid(prefix.size()));
        if (!server.isEmpty() && name == prefix + server && !values.servers.contains(server))
            values.servers.append(server);
    }
    if (values.servers != settings.values().servers)
        (void)settings.save(std::move(values));
}

std::unique_ptr<ServerSession> ServerSession::makeWindow(SessionView& view, WallView& wall, core::WindowSlot& slot)
{
    hasWindowSessions = true;
    auto made = std::make_unique<ServerSession>(view, wall, settings, secrets, pictureInterval);
    made->firstSession = this;
    made->windowSlot = &slot;
    MergedWall& firstWall = *merged;
    made->merged->setLiveOpener(sessionLiveOpener(*sharedLive, *made->merged));
    made->merged->useUnderWay(&merged->underWay());
    made->merged->useStoppedLives(&merged->stoppedLives());
    made->merged->setNaming([this, &firstWall](const QString& key) -> QString {
        const Reached reached = firstWall.reached(key);
        if (reached.isEmpty())
            return key;
        const QString server = reached.sourceKey == pc ? pc : address;
        return serverIdentity(QUrl(server), QString()) + u':' + reached.id;
    });
    made->shownSource = slot.saved().source;
    if (made->shownSource.isEmpty())
        made->shownSource =
            (ownWallSaved() || settings.values().server.isEmpty()) ? pc : settings.values().server;
    windowSessions.append(made.get());
    if (localWall)
        made->useThisPc(*localWall);
    if (appLock)
        made->useAppLock(*appLock);
    if (alerts)
        made->useAlertsView(*alerts);
    if (quickAccess)
        made->useQuickAccess(*quickAccess);
    if (urlOpener)
        made->useUrlOpener(urlOpener);
    connect(made.get(), &ServerSession::incidentDetailsAsked, this, &ServerSession::incidentDetailsAsked);
    connect(made.get(), &ServerSession::incidentUnavailable, this, &ServerSession::incidentUnavailable);
    connect(made.get(), &QObject::destroyed, this, [this] {
        windowSessions.removeAll(nullptr);
        QTimer::singleShot(0, this, [this] { monitorSaved(); });
    });
    return made;
}

void ServerSession::startWindow()
{
    if (!firstSession || started || lockBlocksStart())
        return;
    started = true;
    if (shownSource == pc) {
        goToThisPc();
    } else if (!shownSource.isEmpty() && shownSource != connectWord) {
        joinServer();
        const QString typed = shownSource;
        if (const QString read = serverText(typed); !read.isEmpty())
            shownSource = read;
        address = shownSource;
        serverSource->connectTo(typed);
        saveWindowSource();
    }
    listSources();
    tellView();
}

void ServerSession::add(WallView& wall, ActionsView& actions, VideoHost* host)
{
    for (const Joined& window : joined)
        if (window.wall == &wall)
            return;
    QPointer<VideoHost> guard(host);
    merged->add(wall, actions, [guard]() -> engine::Scene* { return guard ? guard->scene() : nullptr; });
    Joined window;
    window.wall = &wall;
    WallView* w = &wall;
    window.links.append(connect(w, &WallView::enlargedChanged, this, [this, w] {
        w->setEnlargedScale(scaleOf(w->enlarged()));
        if (quickAccess)
            if (const auto ref = quickKeyOf(w->enlarged()))
                quickAccess->noteOpened(*ref);
    }));
    window.links.append(connect(w, &WallView::scaleChosen, this, &ServerSession::rememberScale));
    if (quickAccess) {
        window.links.append(connect(quickAccess, &QuickAccess::changed, w, [this, w] { tellFavorites(*w); }));
        window.links.append(connect(merged.get(), &WallMachines::wallChanged, w, [this, w] { tellFavorites(*w); }));
        window.links.append(connect(w, &WallView::favoriteAsked, this, [this, w](const QString& card) {
            if (!w->shortcutsAvailable())
                return;
            if (const auto ref = quickKeyOf(card))
                quickAccess->toggleFavorite(*ref);
        }));
        tellFavorites(wall);
    }
    joined.push_back(std::move(window));
}

void ServerSession::forgetWindow(WallView& wall)
{
    for (auto it = joined.begin(); it != joined.end(); ++it) {
        if (it->wall != &wall)
            continue;
        for (const auto& link : it->links)
            disconnect(link);
        joined.erase(it);
        break;
    }
    wall.setFavorites({}, false);
    merged->remove(wall);
}

void ServerSession::useControl(WallView& wall, MachineControl* control)
{
    merged->useControl(wall, control);
}

void ServerSession::tellOnlyShows(EditKvmView& editing)
{
    QPointer<EditKvmView> box(&editing);
    auto tell = [this, box] {
        if (box)
            box->setAvailable(!merged->onlyShows());
    };
    connect(merged.get(), &MergedWall::onlyShowsChanged, &editing, tell);
    tell();
}

std::optional<core::MachineRef> ServerSession::quickKeyOf(const QString& card) const
{
    if (!wallScreen->addresses().isEmpty() || heldByLock || lockRestricts())
        return std::nullopt;
    const auto parts = splitKey(card);
    if (!parts || merged->reached(card).isEmpty())
        return std::nullopt;
    const QString scope = parts->source == pc ? pc : (parts->source == serverSource->key() ? monitoringKey : QString());
    if (scope.isEmpty())
        return std::nullopt;
    return core::MachineRef{scope, merged->reached(card).id};
}

void ServerSession::tellFavorites(WallView& wall)
{
    if (!quickAccess)
        return;
    QStringList keys;
    for (const core::Machine& machine : merged->machines())
        if (const auto ref = quickKeyOf(machine.id); ref && quickAccess->isFavorite(*ref))
            keys.append(machine.id);
    const bool available = quickAccess->allowed() && wallScreen->addresses().isEmpty() && !heldByLock;
    wall.setFavorites(keys, available);
}

// The scope a card's picture scale is kept under: this PC's, or the account signed in on the
// server; none for a server card before its account is known.
std::optional<core::MachineRef> ServerSession::scaleKeyOf(const QString& card) const
{
    const auto parts = splitKey(card);
    if (!parts)
        return std::nullopt;
    const QString scope = parts->source == pc ? pc : (parts->source == serverSource->key() ? identity : QString());
    if (scope.isEmpty())
        return std::nullopt;
    return core::MachineRef{scope, parts->machine};
}

QString ServerSession::scaleOf(const QString& card) const
{
    const auto key = scaleKeyOf(card);
    if (!key)
        return QStringLiteral("fit");
    for (const core::PictureScale& kept : settings.values().picture_scales)
        if (kept.scope == key->scope && kept.machine == key->machine)
            return kept.scale;
    return QStringLiteral("fit");
}

void ServerSession::rememberScale(const QString& card, const QString& scale)
{
    const auto key = scaleKeyOf(card);
    if (!key)
        return;
    core::Settings::Values values = settings.values();
    QList<core::PictureScale>& scales = values.picture_scales;
    scales.removeIf([&](const core::PictureScale& s) { return s.scope == key->scope && s.machine == key->machine; });
    if (scale != QStringLiteral("fit"))
        scales.prepend(core::PictureScale{key->scope, key->machine, scale});
    while (scales.size() > scalesKept)
        scales.removeLast();
    if (scales != settings.values().picture_scales)
        (void)settings.save(std::move(values));
}

} // namespace zorv::ui
