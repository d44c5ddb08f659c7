#pragma once

#include "core/alerts/incidents.h"
#include "core/alerts/screen_watch.h"
#include "core/wall/wall_records.h"
#include "ui/alerts/quick_row.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zorv::ui {

class AppLock;

// The view model of the alerts section and the source of desktop notifications about
// machines. It keeps a record of every source the program monitors in the background (this
// PC's wall, each signed-in server); one of them is the chosen scope, whose incidents, pause
// and status the interface shows. The history itself (settling, pauses, the file) is the
// incidents keeper's; this view turns what the wall session and the screen watch report into
// calls on it, and its history into rows and sentences. Nothing is cached: every property is
// worked out when read, and `changed` tells the interface to read again. While the app lock
// restricts, it shows nothing, does nothing the user asks and raises no notification. One
// object for the program; GUI thread only.
class AlertsView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(QString pauseEnds READ pauseEnds NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool damaged READ damaged NOTIFY changed)
    Q_PROPERTY(int attention READ attention NOTIFY changed)
    Q_PROPERTY(bool history READ history WRITE setHistory NOTIFY changed)
    Q_PROPERTY(QVariantList sources READ sources NOTIFY changed)
    Q_PROPERTY(QString scope READ scope NOTIFY changed)
    Q_PROPERTY(QString sourceStatus READ sourceStatus NOTIFY changed)

public:
    struct SourceState {
        QString title;
        QString problem;
        bool thisPc = false;
        bool monitored = true;
        bool inContact = true;
        QHash<QString, core::Machine> machines;
        QList<QString> order; // machine ids in the order last passed
        QHash<QString, QString> statuses;
    };

    AlertsView(core::Incidents& incidents, AppLock& lock, QObject* parent = nullptr);

    // The wall session's reports.
    void addSource(const QString& key, bool thisPc);
    void sourceMonitoring(const QString& key, bool thisPc, const QString& title);
    void sourceNeedsAttention(const QString& key, const QString& title, const QString& problem);
    void sourceLost(const QString& key);
    void removeSource(const QString& key);
    void takeMachines(const QString& key, const QList<core::Machine>& machines);
    void takeStatuses(const QString& key, const QHash<QString, core::Status>& statuses, bool inContact);
    // A screen watch of a source's machine raised or ended an alert.
    void screenAlerted(const QString& scope, const core::ScreenWatch::Event& event);

    // Every machine of every monitored source, by scope and then id; none while restricted.
    QList<QuickRow> quickRows() const;
    // A source's groups and machines with their states, for the sources box.
    Q_INVOKABLE QVariantMap sourceTree(const QString& key) const;

    QVariantList entries() const;
    bool allowed() const;
    bool paused() const;
    QString pauseEnds() const;
    QString problem() const;
    bool damaged() const;
    int attention() const;
    bool history() const { return history_; }
    void setHistory(bool on);
    QVariantList sources() const;
    QString scope() const;
    QString sourceStatus() const;

    Q_INVOKABLE void choose(const QString& scope);
    Q_INVOKABLE void openSource();
    Q_INVOKABLE void acknowledge(const QString& id);
    Q_INVOKABLE void pause(bool paused);
    Q_INVOKABLE void pauseDevice(const QString& id, bool paused);
    Q_INVOKABLE void repair();

    // Notices pauses that ran out: run every second by the view's own timer.
    void tick();

    // The words of a state, of a screen watch's incident or event, and of a time.
    static QString stateText(const QString& state);
    static QString screenText(const QString& watch, bool back, int minutes);
    static QString timeText(const QDateTime& time);

Q_SIGNALS:
    void changed();
    void openAsked(const QString& scope);
    void notification(const QString& title, const QString& text, bool warning, const QString& scope,
                      const QString& machine);

private:
    bool restricted() const;
    bool offers(const core::Incidents::Entry& entry) const;
    bool canPause(const core::Incidents::Entry& entry) const;
    bool isPaused(const QString& key) const;
    QDateTime now() const;
    std::optional<core::Incidents::Entry> offeredEntry(const QString& id) const;

    core::Incidents& incidents;
    AppLock& lock;
    QString scope_;
    bool history_ = false;
    QHash<QString, SourceState> sources_;
    QTimer ticker;
    QSet<QString> pausedKeys;
};

} // namespace zorv::ui
