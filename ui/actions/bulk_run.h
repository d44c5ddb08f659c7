#pragma once

#include "base/result.h"
#include "ui/actions/ask.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zorv::ui {

// One action carried out on many machines: a few at a time (at most four in flight), or one
// after the other with an optional pause between an answer and the next send. A row per
// machine says how it went. Everything it does to a machine goes through its ways. An answer
// that comes after a clear or a new start is dropped but for its under-way mark. GUI thread only.
class BulkRun : public QObject {
    Q_OBJECT
public:
    struct Ways {
        // The title of an action still under way on the machine; empty when none.
        std::function<QString(const QString& key)> underWay;
        std::function<void(const QString& key, const QString& title)> markUnderWay;
        std::function<void(const QString& key)> clearUnderWay;
        // Calls `done` exactly once, never before it returns.
        std::function<void(const core::Machine&, const core::Action&, std::function<void(base::Result<core::Done>)> done)>
            send;
        // Whether the error leaves open that the action was carried out.
        std::function<bool(const core::Machine&, const base::Error&)> mayHaveBeenDone;
        std::function<void(const core::Machine&, const Ask&)> succeeded;
        // Why the machine cannot take the action at all (it has no such button, it does not
        // offer it): it is not sent to, and not sent to again by a retry. Empty: it can.
        std::function<QString(const core::Machine&, const core::Action&)> cannot;
    };

    struct Row {
        core::Machine machine;
        QString state; // "" waiting or sending, "ok", "bad", "unknown", "skipped" (not sent, or cannot)
        QString text;
    };

    // `tick`: the milliseconds of one second of pace.
    BulkRun(Ways ways, int tick, QObject* parent = nullptr);
    ~BulkRun() override;

    // Nothing while running or for no machines. `pace`: none for a few at a time, else the
    // seconds between an answer and the next send.
    void begin(const QList<core::Machine>& machines, const Ask& ask, std::optional<int> pace, const QString& batch);
    void stop();
    // Sends again to the failed and the not-sent machines.
    void retry();
    void clear();
    QVariantMap view() const;

    bool running() const { return running_; }
    bool stopping() const { return stopping_; }
    const Ask& ask() const { return ask_; }
    const QList<Row>& rows() const { return rows_; }
    QString summary() const { return summary_; }
    int inFlight() const { return inFlight_; }
    bool allSucceeded() const { return !running_ && succeeded_ == total && !rows_.isEmpty(); }
    // The pause before the next send, in milliseconds; 0 when none runs.
    int pauseMs() const { return timer.isActive() ? timer.interval() : 0; }
    // The pause is over now: what its timer would do. For a test clock.
    void endPause()
    {
        timer.stop();
        next();
    }

Q_SIGNALS:
    void changed();
    void finished();

private:
    void start(const QList<core::Machine>& machines);
    void next();
    void record(const core::Machine& machine, const base::Result<core::Done>& result);
    void finish();
    Row* rowOf(const QString& key);
    QString progress() const;
    static bool holds(const QList<core::Machine>& list, const QString& key);

    Ways ways;
    int tick;
    Ask ask_;
    QString batch;
    std::optional<int> pace;
    QList<Row> rows_;
    QList<core::Machine> waiting;
    QList<core::Machine> failed;
    QList<core::Machine> notSent;
    // Machines of the current start that cannot take the action.
    int unable = 0;
    int total = 0;
    int succeeded_ = 0;
    int unanswered = 0;
    int inFlight_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    QString summary_;
    quint64 generation = 0;
    QTimer timer;
};

} // namespace zorv::ui
