#pragma once

#include "base/result.h"
#include "core/wall/account.h"
#include "core/wall/live.h"
#include "core/wall/wall_records.h"
#include "ui/actions/machine_actions.h"
#include "ui/live/stopped_lives.h"
#include "ui/wall/wall_card.h"
#include "ui/wall/wall_machines.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorv::engine {
class Scene;
class Stream;
} // namespace zorv::engine

namespace zorv::ui {

class ActionsView;
class LivePicture;
class MachineControl;
class Source;
class WallScreen;
class WallView;

// One wall of a session made of the machines of all its sources (this PC's KVMs and a Zorv
// server's machines). Every machine is known by its merged key ("<source key>/<own id>"); the
// merged wall keeps the merged machines, statuses and how each is reached, gives every
// window's model the same cards, carries card pictures into every window's scene, decides per
// window whether the machine shown large goes live and at which widths pictures are asked,
// and saves an arranged order through the source. GUI thread only.
class MergedWall : public WallMachines {
    Q_OBJECT
public:
    using SceneMaker = std::function<engine::Scene*()>;
    using LiveAnswer = std::function<void(base::Result<std::unique_ptr<core::Live>>)>;
    using LiveOpener = std::function<void(const Reached&, core::Live::Need, LiveAnswer)>;
    using Naming = std::function<QString(const QString&)>;
    // Milliseconds of a monotonic clock; tests hand in their own.
    using Clock = std::function<qint64()>;

    // sessionView: the session's own view, not owned; it outlives the merged wall. Its pace goes
    // to every source's feed and its model takes the cards too.
    explicit MergedWall(WallView& sessionView, QObject* parent = nullptr, Clock clock = {});
    ~MergedWall() override;

    // Adds a source; false for a key that is empty or holds "/", the same object twice or a
    // key already present. The source outlives the merged wall.
    bool addSource(Source& source);

    // Joins one window: its own machine actions and live picture, its cards and streams.
    void add(WallView& view, ActionsView& actions, SceneMaker scene = {});
    void remove(WallView& view);
    // The window's console control; it may go away before the window does.
    void useControl(WallView& view, MachineControl* control);
    // Saves the order of the keys (all of one source) through that source's wall.
    void arrange(WallView& view, ActionsView& actions, const QStringList& keys);

    // Only the first call has effect.
    void useWallScreen(WallScreen& screen);
    // The app lock restricts the program: the wall only shows.
    void setRestricted(bool restricted);
    // The key of the source whose card order the views may arrange.
    void setArrangeable(const QString& key);
    QString arrangeable() const { return arrangeableKey; }
    void useUrlOpener(MachineActions::Opener opener);
    // Opens the page through the first window's machine actions; nothing without a window.
    void openPage(const QUrl& page);
    // Nothing is done from this wall: the lock restricts, it serves as a wall screen, or a
    // source is signed in with a display link's key.
    bool onlyShows() const { return onlyShowsNow; }

    // The width a live is asked at: at the scale "fit" the shown width taken up to the next
    // multiple of 160 (at least 160), at most 16384; at any other scale 16384.
    static int liveWidthFor(const QString& scale, int pixels);

    // The session's way of naming a machine across sessions; empty: the key itself.
    void setNaming(Naming naming) { this->naming = std::move(naming); }
    // How lives are opened; empty: the live picture's own default of none.
    void setLiveOpener(LiveOpener opener) { liveOpener = std::move(opener); }
    // What the consoles of the session say of machines whose live stream stopped, shared with
    // the merged walls of the session's other windows; null: the wall's own.
    void useStoppedLives(StoppedLives* table);
    StoppedLives& stoppedLives() { return stoppedInUse ? *stoppedInUse : ownStopped; }
    // The table of actions under way in use; null: the wall's own.
    void useUnderWay(UnderWayTable* table) { underWayInUse = table ? table : &ownUnderWay; }
    UnderWayTable& underWay() { return *underWayInUse; }
    const UnderWayTable& ownUnderWayTable() const { return ownUnderWay; }

    // The key under which actions on the machine are recorded as under way.
    QString sharedKey(const QString& key) const { return nameFor(key); }
    void retrySoon(const QString& key) { askSoon(key); }

    const QList<core::Machine>& machines() const override { return merged; }
    const QHash<QString, core::Status>& statuses() const override { return mergedStatuses; }
    Reached reached(const QString& key) const override;
    QString nameFor(const QString& key) const override;
    void askSoon(const QString& key) override;

    // The source of a merged key, or null when the key is not on the wall.
    Source* sourceOf(const QString& key) const;
    // The source added under the source key, or null.
    Source* sourceNamed(const QString& sourceKey) const;
    // The window's machine actions; null for a window not added.
    MachineActions* actionsOf(const WallView& view) const;
    int windowCount() const { return static_cast<int>(windows.size()); }
    // The widths last told to a source's feed, by own id (for the views' figures and tests).
    QHash<QString, int> shownOf(const QString& sourceKey) const;

Q_SIGNALS:
    void onlyShowsChanged();

private:
    // What a card was made of; the same inputs make the same card.
    struct CardMemo {
        core::Machine machine;
        std::optional<core::Status> status;
        std::uint32_t number = 0;
        bool pictureOk = false;
        StillInfo still;
        bool allowed = false;
        bool away = false;
        std::int64_t notLive = -1; // notLiveSecondsOf the machine when the card was made
        WallCard card;
    };
    struct SourceEntry {
        Source* source = nullptr;
        QString key;
        quint64 arrival = 0;
        std::optional<core::Account> account;
        bool wallArrived = false;
        QList<core::Machine> machines;
        QHash<QString, core::Status> statuses;
        QList<QPair<QString, QString>> ownIds; // merged key, own id, in wall order
        QList<WallCard> cards;
        bool allowed = false;
        bool sourceOnlyShows = false;
        QHash<QString, int> shown;
        QSet<QString> close;
        QHash<QString, CardMemo> memo;
        // Since the last merge: the keys or their order changed, and the rows whose card did.
        bool keysChanged = true;
        QList<int> changedRows;
    };
    struct StreamEntry {
        std::uint32_t number = 0;
        bool pictureOk = false;
        std::int32_t kind = 1;
        bool ageKnown = false;
    };
    struct Window {
        QPointer<WallView> view;
        SceneMaker scene;
        std::unique_ptr<MachineActions> actions;
        QHash<QString, engine::Stream*> streams;
        std::unique_ptr<LivePicture> live;
        QPointer<ActionsView> actionsView;
        QPointer<MachineControl> control;
        QString detailsSeen;
        QList<QMetaObject::Connection> links;
    };

    // Sources and the merged model.
    SourceEntry* entryOf(const QObject* source);
    SourceEntry* entryByKey(const QString& key);
    const SourceEntry* entryByKey(const QString& key) const;
    void feedWallChanged(SourceEntry& entry);
    void feedStatusChanged(SourceEntry& entry);
    void entered(SourceEntry& entry, const core::Account& account);
    void whoChanged(SourceEntry& entry, const core::Account& account);
    void left(SourceEntry& entry);
    void emptied(SourceEntry& entry);
    void stateChanged(SourceEntry& entry);
    void refreshSource(SourceEntry& entry);
    bool refreshStatuses(SourceEntry& entry);
    // The card of a machine (its id the merged key) as the entry shows it.
    WallCard cardOf(const SourceEntry& entry, const core::Machine& machine, const core::Status* status,
                    std::uint32_t number, bool pictureOk, const StillInfo& still) const;
    void merge();
    // Rows: the merged rows that changed.
    bool mergeChangedRows(QList<int>& rows);
    bool shownLargeAmong(const QList<int>& rows) const;
    void pictureCame(SourceEntry& entry, const QString& id, const QByteArray& picture);
    void pictureFailed(SourceEntry& entry, const QString& id, const QString& code);
    void markPicture(const QString& key, bool ok);
    void noteRestart(const QString& key);
    // How old, in whole seconds, the picture is that a console of the machine shows while it
    // says the machine's live stream stopped (the oldest where several do, in any window of
    // the session); -1 where none does.
    std::int64_t notLiveSecondsOf(const QString& key) const;
    // The window's console tells the session what it says of its machine's live stream.
    void tellStopped(Window& window);
    // What the session's consoles say of the machine (by the session's name) changed: its
    // cards are made again.
    void followStopped(const QString& machine);

    // Permissions and display.
    bool mayAct(const core::Account& account) const;
    bool sourceAllowed(const SourceEntry& entry) const;
    void judgeSource(SourceEntry& entry);
    void tellAllowed();
    void checkOnlyShows();
    bool computeOnlyShows() const;
    void stopArrangingOf(const QString& key);
    void tellPaces(WallView& view);
    QList<WallView*> allViews() const;

    // Windows.
    Window* windowOf(const WallView& view);
    const Window* windowOf(const WallView& view) const;
    void followLives();
    void tellControl(WallView& view);
    // What the window's details box shows: the machine shown large while its source may be
    // looked into from this window, else nothing.
    void tellDetails(WallView& view);
    void tellEveryDetails();
    void markSeen(WallView& view);
    void tellEnlarged(WallView& view);
    void makeStream(Window& window, const QString& key, std::uint32_t number, std::int32_t kind);
    void dropStreams(Window& window);
    std::uint32_t nextStream() { return ++streamCounter; }
    qint64 now() const;

    WallView& sessionView;
    std::vector<std::unique_ptr<SourceEntry>> entries;
    quint64 arrivals = 0;
    QPointer<WallScreen> wallScreen;
    bool restricted = false;
    bool onlyShowsNow = false;
    // The views that a wall only shown put into display mode: they leave it again when the
    // wall may be used once more (the app lock unlocked), so a window comes back as it was.
    QList<QPointer<WallView>> heldInDisplay;
    QString arrangeableKey;
    QList<core::Machine> merged;
    QHash<QString, core::Status> mergedStatuses;
    QHash<QString, Reached> reachedTable;
    QList<WallCard> allCards;
    UnderWayTable ownUnderWay;
    UnderWayTable* underWayInUse = &ownUnderWay;
    Naming naming;
    std::vector<std::unique_ptr<Window>> windows;
    MachineActions::Opener urlOpener;
    LiveOpener liveOpener;
    QHash<QString, StreamEntry> streams;
    // A stream was made since the lives were last followed (a card that began to want pictures
    // when its status came): the windows' cards in sight are told to their sources again.
    bool streamsMade = false;
    bool merging = false;
    // The windows' cards in sight moved while their models took the merged rows (a window
    // sorted or narrowed by state): the lives are followed once the merge is done.
    bool followAfterMerge = false;
    std::uint32_t streamCounter = 0;
    QHash<QString, Rebooting> restarts;
    StoppedLives ownStopped;
    QPointer<StoppedLives> stoppedInUse;
    QMetaObject::Connection stoppedLink;
    // Machines whose cards are to be made again once the cards being made now are done.
    QSet<QString> stoppedOwed;
    bool followingStopped = false;
    QElapsedTimer clockTimer;
    Clock clock;
};

} // namespace zorv::ui
