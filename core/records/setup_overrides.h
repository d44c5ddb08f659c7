#pragma once

#include "base/result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QUrl;

namespace zorv::core {

class Settings;
struct OwnKvm;

// Notes of the servers that were sent a start into their BIOS setup that the program has not
// yet seen end: while a note stands, the server's one-time boot override may still be set,
// and its next boot may land in the BIOS setup. The notes live in memory and in
// ".setup-overrides" beside the settings, rewritten whole at every change. A file that cannot
// be read whole is never written over: it is moved aside first, and while that fails no note
// counts as recorded (so the caller sends no start). GUI thread only, except the press count.
class SetupOverrides {
public:
    using WallClock = std::function<QDateTime()>;
    using SteadyClock = std::function<qint64()>;

    struct Note {
        QString address;  // the server's URL, fully encoded
        QString machine;  // the server's machine key, or as the file had it; may be empty
        QDateTime since;  // UTC: first noted
        QDateTime doubtUntil; // UTC: the start may still be under way until then
        bool queued = false;  // the controller queued a change the program could not follow
        std::optional<qint64> steadyDeadline; // doubtUntil on the steady clock; never in the file

        friend bool operator==(const Note&, const Note&) = default;
    };

    struct Doubt {
        QDateTime doubtUntil;
        std::optional<qint64> steadyDeadline;
    };

    struct Noting {
        bool recorded = false;
        std::optional<Doubt> earlier; // the note's doubt before, when it was noted already
        bool full = false;            // 256 servers are noted: nothing changed
    };

    // What a reading of the file gave: its notes (without steady deadlines) and whether it was
    // read whole.
    struct Reading {
        QList<Note> notes;
        bool whole = true;
    };

    static constexpr int mostNotes = 256;

    // The process's notes: no file until openAt; the system's clocks; 40 tries 50 ms apart.
    static SetupOverrides& shared();

    // Empty clocks are the system's. Reads the file at once.
    SetupOverrides(const QString& path, WallClock wallClock, SteadyClock steadyClock, int tries, int pause);
    SetupOverrides(const SetupOverrides&) = delete;
    SetupOverrides& operator=(const SetupOverrides&) = delete;

    // Reads the file at path and merges the notes made before it was known; writes when there were any.
    void openAt(const QString& path);
    // Moves a file that could not be read whole out of the way.
    base::Result<void> setAside();
    QString unreadableWarning() const;
    // One warning per Redfish KVM of the list that has a note.
    QStringList startWarnings(const QList<OwnKvm>& kvms) const;
    // Forgets the notes of servers that are no longer KVMs of the settings, when nothing
    // says the settings lost some; answers whether any were forgotten.
    bool forgetGone(const Settings& settings);

    Noting note(const QUrl& address, const QString& machine, const QDateTime& doubtUntil);
    bool markQueued(const QUrl& address, const QString& machine);
    void unmarkQueued(const QUrl& address, const QString& machine);
    bool clear(const QUrl& address, const QString& machine);
    void remove(const QUrl& address, const QString& machine);
    void doubtUntil(const QUrl& address, const QString& machine, const QDateTime& time);
    void setDoubt(const QUrl& address, const QString& machine, const Doubt& doubt);
    bool due(const QUrl& address, const QString& machine, const QDateTime& now);
    std::optional<Note> find(const QUrl& address, const QString& machine) const;
    static QString cardWarning(bool queued);
    // The last write of the file was tried and failed.
    bool lastWriteFailed() const { return writeTried && !lastWriteDone; }
    // A press under way, or a note still in doubt.
    bool busy() const;
    // Counts a press as under way until the last copy of the handle goes.
    std::shared_ptr<void> pressUnderWay();

    // The file's bytes read into notes (at most 256), for whoever reads the file.
    static Reading readBytes(const QByteArray& bytes);
    // The file's bytes for the notes.
    static QByteArray fileBytes(const QList<Note>& notes);

private:
    Reading readFile(int tryCount) const;
    void write();
    void merge(const QList<Note>& incoming);
    qsizetype indexOf(const QUrl& address, const QString& machine) const;
    qint64 deadlineOf(const QDateTime& time) const;
    bool inDoubt(const Note& note) const;
    QDateTime wallNow() const;
    qint64 steadyNow() const;

    QString path;
    WallClock wallClock;
    SteadyClock steadyClock;
    int tries;
    int pause;
    QList<Note> notes;
    bool writeTried = false;
    bool lastWriteDone = false;
    bool unreadable = false;
    QString setAsideAs;
    std::shared_ptr<std::atomic<qint64>> presses;
};

} // namespace zorv::core
