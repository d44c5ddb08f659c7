#pragma once

#include "base/result.h"
#include "core/store/profile.h"
#include "core/store/settings_values.h"

#include <QString>

#include <optional>

namespace zorv::core {

// The one owner of settings.json: holds the record read from it and writes the whole record
// back through a save file, so a write that fails or is cut short leaves the old file.
// A file that could not be read is never written over: it is moved aside first. When the
// profile check could not keep a copy of another version's settings, no write happens until
// the copy is kept. GUI thread only; a plain class that tells nobody of a change.
class Settings {
public:
    using Values = SettingsValues;
    using VersionRecord = core::VersionRecord;
    using CopyKind = core::CopyKind;
    using ProfileStart = core::ProfileStart;

    // settings.json in the application's local data folder.
    static QString defaultPath();

    // Reads the file, opening it up to 40 times 50 ms apart while another process holds it.
    explicit Settings(const QString& path);
    // The same with the caller's tries and pause: one try for a look that is never saved.
    Settings(const QString& path, int tries, int pauseMs);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const QString& path() const { return filePath; }
    const Values& values() const { return current; }
    // The file existed at start but could not be read whole: it did not read at all, or the
    // record leaves something of it out (a member of the wrong type, a word or number out of
    // its range, an entry not taken). Either way it is put aside before anything is written.
    bool unreadable() const { return wasUnreadable; }
    // Of an unreadable file, the record kept what it could read: the values in force are not
    // all defaults.
    bool partlyRead() const { return keptPart; }
    // Every entry of the file's "kvms" became a record; false when the file was unreadable.
    bool kvmsWhole() const { return allKvmsRead; }
    // Where the unreadable file went; empty until it was moved.
    const QString& setAsideAs() const { return movedTo; }

    // Takes the record without writing; saveIfChanged writes it later. A record with more
    // KVMs than the file has room for is not taken: the next saveIfChanged reports it.
    void change(Values values);
    // Takes the record and writes the whole file. On failure the record stays in force and
    // a later saveIfChanged tries again, except when the record holds more KVMs than the
    // file has room for: that record is refused whole and nothing changes.
    base::Result<void> save(Values values);
    // Writes a changed record; then reports a change refused since the last call, if any.
    base::Result<void> saveIfChanged();
    // Moves the unreadable file aside when that is still due. What the record kept of a file
    // read in part is written in its place at once, so that a run that ends before its
    // first save does not leave the next start without it.
    base::Result<void> setAsideUnreadable();
    // Whether a file lies under any of the names an unreadable file is moved to.
    static bool wasSetAside(const QString& path);
    // The label of a copy of the old file to keep before the next write.
    void oweCopy(const QString& label) { copyOwed = label; }

private:
    // The move alone; answers whether the file went aside just now.
    base::Result<bool> moveAsideDue();

    QString filePath;
    Values current;
    bool changed = false;
    std::optional<base::Error> refusedChange;
    bool wasUnreadable = false;
    bool keptPart = false;
    bool allKvmsRead = true;
    bool setAsideDue = false;
    QString movedTo;
    QString copyOwed;
};

} // namespace zorv::core
