#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;
class QTimer;

namespace zorv::core {

// Watches the pictures of this PC's machines for two conditions a user asks to be told
// about per machine: no video signal for some minutes ("no_signal"), and a screen that has
// not changed for some minutes ("unchanged"). An alert is raised when a condition has
// lasted its minutes and told back when it ends; every event is emitted through alerted,
// kept with its machine (the newest 20) and, once keepIn named a folder, written to
// "screens.json" there with the picture of each machine's newest alert.
//
// Every operation runs on the GUI thread. Summaries run on the global thread pool, one job
// at a time; file work runs in order on a pool of one thread of the watch's own.
class ScreenWatch : public QObject {
    Q_OBJECT

public:
    struct Paces {
        int roundEvery = 15000;      // ms between rounds; below 50 counts as 50
        qint64 minute = 60000;       // ms in one watch minute
        int staleMinutes = 11;       // no comparison for longer: the unchanged clock starts over
        int keepDays = 30;           // alert pictures older than this are deleted
        qint64 day = 86400000;       // ms in one day of keepDays
        qint64 pruneEvery = 3600000; // least steady ms between two age checks of the pictures
        qint64 summaryBudget = 10000; // a summary job starts no further summary after this
        std::function<qint64()> elapsedClock; // steady ms; empty: a process-wide elapsed timer
        std::function<QDateTime()> utcClock;  // dates of events and pictures; empty: now, UTC
        std::function<void()> beforeSummaries; // first in every summary job, on its thread
        std::function<void()> beforeFileWork;  // first in every file job, on the file thread
        int waitAtEnd = 2000;        // ms the destructor waits for file work
        std::function<std::optional<QByteArray>(const QByteArray&)> summarize;
    };

    // One machine to watch, as the local wall lists it each round.
    struct Watched {
        QString machine;
        QString state; // the state word of the machine's status; empty without a driver
        int noSignalMinutes = 0; // 0 turns the watch off
        int unchangedMinutes = 0;
    };

    // One picture taken in.
    struct Seen {
        QByteArray picture;
        QDateTime at;
        qint64 area = 0;
        qint64 number = 0; // the machine's picture count after counting this one
    };

    struct Event {
        QString machine;
        QString watch; // "no_signal" or "unchanged"
        bool back = false; // false: an alert; true: the condition ended
        int minutes = 0;
        qint64 lasted = 0; // steady ms the condition had lasted
        QDateTime at;
        QString stamp;      // names the event's alert picture; empty when it has none
        QDateTime pictureAt; // when that picture was taken in; invalid when none
    };

    // What the watch keeps of one machine.
    struct Screen {
        std::optional<Seen> latest; // waiting to be summarized
        bool sawNoSignal = false;
        std::optional<Seen> compared;
        qint64 summarized = 0;
        qint64 pictures = 0;
        QByteArray reference;
        std::optional<qint64> unchangedSince;
        std::optional<qint64> lastCompared;
        std::optional<qint64> noSignalSince;
        QSet<QString> told; // kinds whose alert is raised and not yet back
        QList<Event> said;  // newest first, at most 20
    };

    explicit ScreenWatch(QObject* parent = nullptr);
    ScreenWatch(Paces paces, QObject* parent = nullptr);
    // Waits for the file work at most waitAtEnd ms; work still running then finishes alone.
    ~ScreenWatch() override;

    // Starts the rounds; listing is called once a round for the machines to watch.
    void start(std::function<QList<Watched>()> listing);
    // One snapshot of a machine: its bytes and whether the device had a signal.
    void see(const QString& machine, const QByteArray& picture, bool signal);
    // The machine was removed: its record goes now, its pictures at the next round.
    void forget(const QString& machine);
    // The machine's newest events, newest first; empty for an unknown machine.
    QList<Event> stateOf(const QString& machine) const;
    void summarizeWith(std::function<std::optional<QByteArray>(const QByteArray&)> summarize);

    // Keeps the watches file and the alert pictures in the folder and reads the file back;
    // an empty folder turns all file work off.
    void keepIn(const QString& folder);
    // The alert picture of a machine by its stamp, or nothing; answered on the GUI thread,
    // never before this returns, and not at all once the watch is gone.
    void askPicture(const QString& machine, const QString& stamp,
                    std::function<void(std::optional<QByteArray>)> answer);

Q_SIGNALS:
    void alerted(const zorv::core::ScreenWatch::Event& event);
    void readBack();

private Q_SLOTS:
    // One round over the watched machines; the round timer's slot.
    void round();

private:
    void weighTheRound(const QList<Watched>& listed, const QHash<QString, Seen>& pictures,
                       const QHash<QString, std::optional<QByteArray>>& summaries, qint64 now);
    std::optional<Event> lookAtTheSignal(const Watched& watched, Screen& screen, qint64 now);
    std::optional<Event> lookForAChange(const Watched& watched, Screen& screen, const Seen* seen,
                                        const std::optional<QByteArray>& summary, qint64 now);
    // The alert of a condition that has lasted its minutes, once until it is back.
    std::optional<Event> raiseWhenDue(const QString& machine, const QString& kind, int minutes, qint64 lasted,
                                      Screen& screen);
    void summarizeInTheBackground(const QList<Watched>& listed, const QHash<QString, Seen>& pictures,
                                  qint64 now);
    void tell(QList<Event> events, QHash<QString, Seen> pictures);
    void afterTelling(const QList<Event>& events);
    void write();
    void pruneWhenDue(qint64 now);
    void afterReadingBack(const QString& folderRead, QHash<QString, Screen> read);
    void onFileThread(std::function<void()> job);
    qint64 elapsedNow() const;
    QDateTime wallNow() const;

    Paces paces;
    QString folder;
    std::function<QList<Watched>()> listing;
    QHash<QString, Screen> screens;
    QSet<QString> watched;
    QSet<QString> forgotten;
    QSet<QString> forgottenWhileReading;
    QTimer* roundTimer = nullptr;
    bool summariesUnderWay = false;
    bool readingBack = false;
    bool writeAfterReading = false;
    std::optional<qint64> lastPrune;
    qint64 lastStamp = 0;
    QThreadPool* fileThread = nullptr;
    std::shared_ptr<std::atomic_bool> gone = std::make_shared<std::atomic_bool>(false);
};

} // namespace zorv::core

Q_DECLARE_METATYPE(zorv::core::ScreenWatch::Event)
