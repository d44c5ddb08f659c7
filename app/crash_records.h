#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace zorv::core {
class HeldFolder;
}

namespace zorv::ui {

using core::HeldFolder;

// The record of how this run ended, kept in the Diagnostics folder: "unfinished_session" from
// the start, rewritten by a crash handler with what ended the run ("exception" for a fault
// signal, "terminate", "abort", "end_signal" for a second end signal) or by an end that skips
// the teardown (writeEndingRecord), and deleted again by a clean end. It holds a fixed header, the
// outcome, the signal's number, the time and where in the program's own code the fault lay
// ("application" for its executable, the file name and build id for one of its own libraries):
// no memory, no user data. Made once on the GUI thread at start, after the cache folders.
class CrashRecords {
public:
    // Prunes old records in the held folder and opens this run's there, with user access only
    // and only as a new file; the folder's descriptor is kept until the clean end, which removes
    // the record through it. A failure leaves the run without a record.
    explicit CrashRecords(const HeldFolder& folder);
    // The same in the folder at that path below the cache root, made as a cache folder (links
    // below the root are refused): its failures are thrown as std::runtime_error.
    explicit CrashRecords(const QString& folder);
    ~CrashRecords();
    CrashRecords(const CrashRecords&) = delete;
    CrashRecords& operator=(const CrashRecords&) = delete;

    bool installed() const { return isInstalled; }
    // This run's record; empty when there is none.
    QString path() const { return recordPath; }

private:
    friend void restoreCrashHandlers(CrashRecords& records);
    QString recordPath;
    bool isInstalled = false;
};

// The clean end, after everything else has ended: the handlers that were there before come
// back, and the record goes unless a handler wrote an outcome into it.
void restoreCrashHandlers(CrashRecords& records);

// A function run at most once by the first handler that writes a record (the video journal's
// flush). It may be set at any time; null takes it away.
void setCrashLastWords(void (*words)());

// Writes the outcome into this run's record, once per run: later outcomes are dropped. Uses
// no heap, no lock and no formatting library. address 0: none.
void writeCrashRecord(const char* outcome, quint64 code, quintptr address);

// Writes an outcome that tells how the run is ending without a fault and without its teardown
// ("display_lost", "exit_call", "hand_over_deadline"), as the start's "unfinished_session" is
// written: a fault that follows still writes over it.
void writeEndingRecord(const char* outcome);

// A record's name: a GUID in braces followed by ".crash.txt", 48 characters.
bool isCrashRecordName(const QString& name);
// Keeps the nine newest records that are at most thirty days old and deletes every other one;
// other files of the folder, and links and folders named as records, are not touched. The folder
// is the one of the descriptor, or the one at that path.
void pruneCrashRecords(int folder, const QDateTime& now = QDateTime::currentDateTimeUtc());
void pruneCrashRecords(const QString& folder, const QDateTime& now = QDateTime::currentDateTimeUtc());

// The record's text in a buffer of `capacity` bytes (at most capacity - 1 bytes written, the
// rest left as it was), answering its length. `header` ends in a zero byte. module: the name of
// the program's own image the fault lay in, offset bytes from its base; null for any other
// place (written "other_or_unknown", offset 0). moduleBuildId, when given and not empty, follows
// on a line of its own.
std::size_t composeCrashRecord(char* buffer, std::size_t capacity, const char* header, const char* outcome,
                               quint64 code, quint64 utcFileTime, const char* module, quint64 offset,
                               const char* moduleBuildId = nullptr);

} // namespace zorv::ui
