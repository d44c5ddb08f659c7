#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QTimer;

namespace zorv::core {

// The alert history: per monitored source (a scope) the last known state of each watched
// machine, the incidents that open when a machine leaves "online" and close when it comes
// back, acknowledgements, pauses of notifications and a grace period after a source
// (re)connects. A new state counts once it is seen twice in a row; the first state of a
// machine is never notified; while notifications are paused only what still differs when
// the pause ends is reported. The history lives in one file, rewritten whole after changes;
// a file that cannot be read is never overwritten unless the user asks (repair).
// GUI thread only.
class Incidents : public QObject {
    Q_OBJECT

public:
    struct Watch {
        QString scope;
        QString key;
        QString name;
        QString state;   // last accepted state; empty until the first is accepted
        QString pending; // a differing state seen but not yet accepted
        QString held;    // the state before the first change accepted while paused
        int pendingCount = 0;
        bool afterHold = false; // the next change waits for the scope's grace period
        QDateTime muted;        // end of this watch's own pause; invalid: none
    };

    struct Entry {
        QString id;
        QString scope;
        QString key;
        QString name;
        QString state; // a bad state: any kind but "online"
        QDateTime opened;
        QDateTime changed;
        QDateTime closed; // invalid while open
        bool ack = false;
        bool removed = false; // closed because its watch stopped being monitored
        int minutes = 0;      // screen alerts: the screen watch's minutes
    };

    struct Sighting {
        QString key;
        QString name;
        QString state;
    };

    // Reads the history at path; the clock gives the time (taken as UTC).
    Incidents(const QString& path, std::function<QDateTime()> clock, QObject* parent = nullptr);
    // Writes what is unsaved (unless the saved history is damaged).
    ~Incidents() override;

    // The current states of a scope's machines; answers the changes to notify.
    QList<Sighting> watch(const QString& scope, const QList<Sighting>& sightings);
    // A screen-watch alert ("no_signal" or "unchanged") or its end; answers whether a
    // notification may be shown.
    bool record(const QString& scope, const QString& key, const QString& name, const QString& kind, bool back,
                int minutes);
    // The scope now watches exactly these keys.
    void keepOnly(const QString& scope, const QSet<QString>& keys);
    bool acknowledge(const QString& scope, const QString& id);
    // Pauses (or resumes) notifications for one hour: the whole scope with an empty key,
    // else one watch.
    void pause(const QString& scope, const QString& key, bool on);
    QDateTime pausedUntil(const QString& scope, const QString& key) const;
    // Starts the scope's grace period of 120 seconds.
    void holdOff(const QString& scope);
    // The scope's incidents, open ones first, each group newest first.
    QList<Entry> entriesOf(const QString& scope) const;

    static bool isScreenKind(const QString& kind);
    static bool isIncidentKind(const QString& kind);

    // Writes the history if anything is unsaved; true when the file is up to date.
    bool save();
    // Sets an unreadable history file aside and writes this run's history in its place.
    bool repair();

    QString problem() const { return trouble; }
    bool damaged() const { return unreadable; }
    QDateTime now() const;

Q_SIGNALS:
    void changed();

private:
    void load();
    void markUnreadable();
    void markChanged();
    void sortAndTrim();
    void applyState(Watch& watch);
    Entry* openEntryOf(const QString& scope, const QString& key);
    bool isPaused(const QString& scope, const QString& key) const;

    QString path;
    std::function<QDateTime()> clock;
    QHash<QString, Watch> watches; // by scope, line feed, key
    QHash<QString, QDateTime> pauses;
    QHash<QString, QDateTime> holds;
    QList<Entry> entries; // newest change first
    QTimer* saveTimer = nullptr;
    QString trouble;
    bool dirty = false;
    bool unreadable = false;
};

} // namespace zorv::core
