#pragma once

#include "core/store/machine_ref.h"
#include "ui/sessions/merged_wall.h"
#include "ui/sessions/session_view.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace zorv::core {
class LocalWall;
class SecretStore;
class Settings;
class WindowSlot;
} // namespace zorv::core

namespace zorv::ui {

class ActionsView;
class AlertsView;
class AppLock;
class BackgroundServers;
class EditKvmView;
class FilesView;
class MachineControl;
class PcSource;
class QuickAccess;
class ServerSource;
class SharedLive;
class VideoHost;
class WallScreen;
class WallView;

// The session of a wall: the sources a wall is made of, their merged wall and wall screen,
// which source a window shows, what its session view says, the machines the alerts follow in
// the background, the favourites and remembered picture scales of every window it serves,
// and holding all of it back while the app lock says so. The program makes one, the first
// session; each window may get a window session of its own from it (makeWindow), which keeps
// pointing to the first one for what all windows share. GUI thread only.
class ServerSession : public QObject {
    Q_OBJECT
public:
    // secrets: may be null. pictureInterval: the status poll of every source it makes, in ms.
    ServerSession(SessionView& view, WallView& firstWall, core::Settings& settings, core::SecretStore* secrets,
                  int pictureInterval, QObject* parent = nullptr);
    ~ServerSession() override;

    // A window session for the window's view, wall and saved slot; the first session only.
    std::unique_ptr<ServerSession> makeWindow(SessionView& view, WallView& wall, core::WindowSlot& slot);
    // Joins a window's wall; host may be null (a window without pictures).
    void add(WallView& wall, ActionsView& actions, VideoHost* host);
    void forgetWindow(WallView& wall);
    void useControl(WallView& wall, MachineControl* control);
    // The edit box of this PC's KVMs is available exactly while the merged wall does not only show.
    void tellOnlyShows(EditKvmView& editing);
    // A window's server files view asks this session's server source for its wall files: an
    // export with a passphrase once the app password approved it, nothing while the merged wall
    // only shows. The view is reset when the wall is left or comes to only show.
    void serve(FilesView& files);
    // Shows a source: "pc", "connect" for the address stage, or a server address as its URL text.
    void chooseSource(const QString& source);
    // Opens a window session's saved source once.
    void startWindow();
    // Shows an alert's machine (scope and machine id; machine empty or "@source": the source).
    void openIncident(const QString& scope, const QString& machine, WallView& wall);

    void useThisPc(core::LocalWall& wall);
    void useAppLock(AppLock& lock);
    void useAlertsView(AlertsView& alerts);
    void useQuickAccess(QuickAccess& quick);
    void useUrlOpener(MachineActions::Opener opener);
    // Starts the first session at start-up.
    void resume();

    MergedWall& wall() { return *merged; }
    SessionView& view() { return sessionView; }
    WallScreen& screen() { return *wallScreen; }
    ServerSource& server() { return *serverSource; }
    // The saved servers the first session watches in the background, and its identity table.
    BackgroundServers& backgroundServers() { return *first().background; }
    // The account signed in on the server source as the alerts view knows it; empty: none.
    QString monitoringIdentity() const { return monitoringKey; }
    // The source this window shows: "pc", "connect", a server address or empty.
    QString windowSource() const { return shownSource; }
    // The server address this session shows, as URL text; empty when none.
    QString serverAddress() const { return address; }
    bool showsThisPc() const;
    // The key of the source shown as the alerts and quick access know it; empty: none.
    QString sourceKey() const;
    bool heldBack() const { return heldByLock; }
    AppLock* lock() const;
    // The remembered scale of a card; "fit" when none.
    QString scaleOf(const QString& card) const;

Q_SIGNALS:
    void wallWasLeft();
    void incidentDetailsAsked();
    void incidentUnavailable();

private:
    struct Joined {
        QPointer<WallView> wall;
        QList<QMetaObject::Connection> links;
    };

    void tellView();
    void listSources();
    bool lockRestricts() const;
    bool lockBlocksStart() const;
    bool mayChooseSource() const;
    void goToThisPc();
    void leaveThisPc();
    void toAnotherServer();
    void joinServer();
    void goToServer(const QString& text);
    void signOutHere();
    void takeSavedSessions();
    void holdBack();
    void afterLockChange();
    void monitorSaved();
    void takeIdentity(const core::Account& account);
    bool ownsAddress() const;
    void armPending();
    void askAccount(const QString& scope, const QString& server);
    void showPendingIncident();
    void forgetPending();
    void rememberScale(const QString& card, const QString& scale);
    std::optional<core::MachineRef> quickKeyOf(const QString& card) const;
    std::optional<core::MachineRef> scaleKeyOf(const QString& card) const;
    void tellFavorites(WallView& wall);
    void saveWindowSource();
    bool ownWallSaved() const;
    void setOwnWall(bool on);
    ServerSession& first() { return firstSession ? *firstSession : *this; }

    SessionView& sessionView;
    core::Settings& settings;
    core::SecretStore* secrets;
    int pictureInterval;
    std::unique_ptr<WallScreen> wallScreen;
    std::unique_ptr<ServerSource> serverSource;
    bool serverSourceJoined = false;
    std::unique_ptr<PcSource> pcSource;
    std::unique_ptr<MergedWall> merged;
    QPointer<AppLock> appLock;
    QPointer<AlertsView> alerts;
    QPointer<QuickAccess> quickAccess;
    // The identity of the account signed in on the server source, for the remembered scales.
    QString identity;
    // The same identity as the alerts view knows it; kept only while an alerts view is used.
    QString monitoringKey;
    QString address;
    QPointer<WallView> pendingView;
    QString pendingScope;
    QString pendingMachine;
    bool pendingArmed = false;
    bool heldByLock = false;
    core::LocalWall* localWall = nullptr;
    core::WindowSlot* windowSlot = nullptr;
    ServerSession* firstSession = nullptr;
    QList<QPointer<ServerSession>> windowSessions;
    QString shownSource;
    bool started = false;
    bool hasWindowSessions = false;
    MachineActions::Opener urlOpener;
    std::vector<Joined> joined;
    // One live per server machine for every window of the program; window sessions use the
    // first session's.
    std::unique_ptr<SharedLive> sharedLive;
    // First session only: the saved servers no window shows, watched for the alerts view.
    std::unique_ptr<BackgroundServers> background;
};

} // namespace zorv::ui
