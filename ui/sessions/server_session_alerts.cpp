#include "ui/sessions/server_session.h"

#include "core/store/settings.h"
#include "core/wall/wall_feed.h"
#include "ui/alerts/alerts_view.h"
#include "ui/lock/app_lock.h"
#include "ui/sessions/background_servers.h"
#include "ui/sessions/pc_source.h"
#include "ui/sessions/server_identity.h"
#include "ui/sessions/server_source.h"
#include "ui/wall/wall_screen.h"
#include "ui/wall/wall_view.h"

#include <QCoreApplication>
#include <QTimer>

// The side of a session that feeds the alerts view: this PC's wall and the saved servers
// followed in the background, the account signed in on each server known under one identity,
// and an alert's machine brought into a window.
namespace zorv::ui {

namespace {

const QString pc = QStringLiteral("pc");

QString words(const char* text)
{
    return QCoreApplication::translate("Session", text);
}

} // namespace

// Only the session that owns a server address tells the alerts view about its account: the
// first session, or the first window session signed in there.
bool ServerSession::ownsAddress() const
{
    if (!firstSession)
        return true;
    for (const auto& window : firstSession->windowSessions)
        if (window && !window->monitoringKey.isEmpty() && window->address == address)
            return window == this;
    return false;
}

void ServerSession::useAlertsView(AlertsView& view)
{
    alerts = &view;
    connect(&view, &AlertsView::changed, this, &ServerSession::listSources);
    connect(serverSource.get(), &Source::entered, this, [this](const core::Account& account) {
        takeIdentity(account);
        armPending();
    });
    connect(serverSource.get(), &Source::whoChanged, this, &ServerSession::takeIdentity);
    connect(serverSource.get(), &Source::left, this, [this] {
        if (alerts && !monitoringKey.isEmpty() && ownsAddress())
            alerts->sourceLost(monitoringKey);
        monitoringKey.clear();
        QTimer::singleShot(0, this, [this] { monitorSaved(); });
    });
    core::WallFeed* feed = &serverSource->feed();
    connect(feed, &core::WallFeed::wallChanged, this, [this, feed] {
        if (!serverSource->hasWall())
            return;
        if (alerts && !monitoringKey.isEmpty() && ownsAddress())
            alerts->takeMachines(monitoringKey, feed->machines());
        showPendingIncident();
    });
    connect(feed, &core::WallFeed::statusObserved, this, [this, feed](bool fresh) {
        if (alerts && serverSource->hasWall() && !monitoringKey.isEmpty() && ownsAddress())
            alerts->takeStatuses(monitoringKey, feed->statuses(), fresh);
    });
    connect(&sessionView, &SessionView::changed, this, [this] {
        QTimer::singleShot(0, this, [this] { monitorSaved(); });
    });
    if (firstSession)
        return;
    if (pcSource)
        pcSource->setMonitored(true);
    background->useAlertsView(&view);
    connect(background.get(), &BackgroundServers::identitiesChanged, this, [this] {
        listSources();
        for (const auto& window : windowSessions)
            if (window)
                window->listSources();
    });
}

// The first session follows this PC's wall and the saved servers no window shows for the
// alerts, even while no window shows them.
void ServerSession::monitorSaved()
{
    if (firstSession) {
        firstSession->monitorSaved();
        return;
    }
    for (const auto& window : windowSessions)
        if (window)
            window->listSources();
    listSources();
    if (!alerts || heldByLock)
        return;
    const bool dropAll = !wallScreen->addresses().isEmpty() || lockBlocksStart() || (appLock && appLock->wallScreen());
    if (dropAll) {
        background->dropAll();
        if (pcSource && !showsThisPc()) {
            pcSource->feed().stop();
            alerts->sourceLost(pc);
        }
        return;
    }
    if (pcSource && !pcSource->feed().following()) {
        alerts->sourceMonitoring(pc, true, words("This PC"));
        pcSource->feed().start();
    }
    QSet<QString> elsewhere;
    if (!address.isEmpty())
        elsewhere.insert(address);
    for (const auto& window : windowSessions)
        if (window && !window->monitoringKey.isEmpty() && window->ownsAddress())
            elsewhere.insert(window->address);
    background->keep(elsewhere);
    for (const auto& window : windowSessions) {
        if (!window || window->monitoringKey.isEmpty() || !window->ownsAddress())
            continue;
        alerts->sourceMonitoring(window->monitoringKey, false, serverTitle(window->address));
        alerts->takeMachines(window->monitoringKey, window->serverSource->feed().machines());
    }
}

// The account signed in on the server source becomes the one the alerts know for its server.
void ServerSession::takeIdentity(const core::Account& account)
{
    if (!alerts)
        return;
    const QString id = serverIdentity(serverSource->client().address(), account.name);
    if (!monitoringKey.isEmpty() && monitoringKey != id && ownsAddress())
        alerts->sourceLost(monitoringKey);
    monitoringKey = id;
    // One server is shown under one account at a time.
    for (const auto& window : first().windowSessions)
        if (window && window != this && window->address == address && !window->monitoringKey.isEmpty() &&
            window->monitoringKey != id)
            window->serverSource->disconnectFromServer();
    first().background->record(id, address);
    if (!ownsAddress())
        return;
    first().background->drop(address);
    alerts->sourceMonitoring(id, false, serverTitle(address));
    alerts->addSource(id, false);
}

void ServerSession::armPending()
{
    if (pendingView)
        pendingArmed = true;
}

void ServerSession::openIncident(const QString& scope, const QString& machine, WallView& wall)
{
    if (!wallScreen->addresses().isEmpty() || heldByLock)
        return;
    pendingView = &wall;
    pendingScope = scope;
    pendingMachine = machine;
    pendingArmed = false;
    if (lockRestricts()) {
        appLock->ask(QStringLiteral("unlock"));
        return;
    }
    if (scope == pc && pcSource) {
        pendingArmed = true;
        const bool wasShown = showsThisPc();
        goToThisPc();
        if (wasShown) {
            pcSource->feed().stop();
            pcSource->feed().start();
        }
        return;
    }
    const QString server = first().background->addressOf(scope);
    bool ownedByWindow = false;
    for (const auto& window : first().windowSessions)
        if (window && window->address == server && !window->monitoringKey.isEmpty() && window->ownsAddress())
            ownedByWindow = true;
    if (server.isEmpty() ||
        (!settings.values().servers.contains(server) && scope != monitoringKey && (!firstSession || !ownedByWindow))) {
        forgetPending();
        Q_EMIT incidentUnavailable();
        return;
    }
    if (!showsThisPc() && scope == monitoringKey && serverSource->hasWall()) {
        askAccount(scope, server);
        return;
    }
    leaveThisPc();
    serverSource->reset();
    goToServer(server);
}

// The server shown is the alert's: its account is read again before the alert's machine is
// shown, since another may have signed in there meanwhile.
void ServerSession::askAccount(const QString& scope, const QString& server)
{
    QPointer<ServerSession> self(this);
    QPointer<WallView> view = pendingView;
    const QString machine = pendingMachine;
    serverSource->verifyAccount([self, view, scope, server, machine](const QString& name) {
        if (!self || !self->pendingView || self->pendingView != view || self->pendingScope != scope ||
            self->pendingMachine != machine || self->pendingArmed)
            return;
        if (name.isEmpty() || serverIdentity(QUrl(server), name) != scope) {
            self->forgetPending();
            Q_EMIT self->incidentUnavailable();
            return;
        }
        self->pendingArmed = true;
        self->serverSource->feed().stop();
        self->serverSource->feed().start();
    });
}

void ServerSession::showPendingIncident()
{
    if (!pendingView || !pendingArmed || lockRestricts())
        return;
    const QString shown = sourceKey();
    if (shown.isEmpty())
        return;
    QPointer<WallView> wall = pendingView;
    const QString scope = pendingScope;
    const QString machine = pendingMachine;
    forgetPending();
    const bool sourceOnly = machine.isEmpty() && scope == serverIdentity(QUrl(address), QString());
    if (shown != scope && !sourceOnly) {
        Q_EMIT incidentUnavailable();
        return;
    }
    if (alerts)
        alerts->choose(shown);
    if (machine.isEmpty() || machine == QStringLiteral("@source")) {
        Q_EMIT incidentDetailsAsked();
        return;
    }
    const QString card = (showsThisPc() ? pc : serverSource->key()) + u'/' + machine;
    wall->stopArranging();
    wall->enlarge(card);
    if (wall->enlarged() == card)
        Q_EMIT wall->revealAsked();
    else
        Q_EMIT incidentUnavailable();
}

void ServerSession::forgetPending()
{
    pendingView.clear();
    pendingScope.clear();
    pendingMachine.clear();
    pendingArmed = false;
}

} // namespace zorv::ui
