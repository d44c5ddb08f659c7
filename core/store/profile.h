#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QFileInfo;

namespace zorv::core {

// The profile is the folder of settings.json. Every file another part keeps there is named
// from the settings path by appending a suffix, so no part needs a setting of its own.
QString versionPathOf(const QString& settingsPath);        // ".version": the version record
QString runningPathOf(const QString& settingsPath);        // ".running": the profile lock
QString lockedPathOf(const QString& settingsPath);         // ".locked": the app lock's marker
QString signInsPathOf(const QString& settingsPath);        // ".sign-ins": sign-in pacing
QString setupOverridesPathOf(const QString& settingsPath); // ".setup-overrides"
QString incidentsPathOf(const QString& settingsPath);      // ".incidents": incident history
QString alertPicturesOf(const QString& settingsPath);      // folder "alert-pictures"

// 1 to 32 ASCII letters, digits, ".", "+" and "-", at least one a letter or digit. Program
// versions, copy labels and the settings' "written_by" all have this form.
bool isVersionText(const QString& text);

// The ".version" record: which program version ran this profile last, and the settings
// file's modification time (ms since 1970 UTC, 0 = no file then) when it was recorded.
struct VersionRecord {
    QString version;
    QString previous; // empty, or the version that ran the profile before `version`
    std::optional<qint64> settingsTime;

    friend bool operator==(const VersionRecord&, const VersionRecord&) = default;
};

// Why a copy of the settings is kept: before another version's settings are first written
// over, or before the app lock erases every saved secret. Copies of one kind never prune
// the other's.
enum class CopyKind : int { Version = 0, Reset = 1 };

// The answer of the profile check at start.
struct ProfileStart {
    QString message;  // a notice for the user; empty when there is none
    QString copyOwed; // the label of a copy still to keep before the first write; or empty
};

// Run once at start, under the profile lock and before the settings store exists: keeps a
// copy of settings another version wrote and records the running version.
ProfileStart startProfile(const QString& settingsPath, const QString& runningVersion);

std::optional<VersionRecord> readVersionRecord(const QString& settingsPath);
// The record in a ".version" file's bytes: an object with a version text "version", a version
// text or empty "previous", and "settings_time" when it is a whole number of milliseconds.
std::optional<VersionRecord> versionRecordOf(const QByteArray& bytes);
base::Result<void> recordVersion(const QString& settingsPath, const QString& version);

// The version that last wrote the settings file; empty when none can be found.
QString writerOf(const QString& settingsPath, const std::optional<VersionRecord>& record);
// The settings file's own "written_by", when it is a version text; else empty. One try.
QString writtenByOf(const QString& settingsPath);
// The same of a settings file's bytes.
QString writtenByIn(const QByteArray& settings);

QString copyTag(CopyKind kind, const QString& label);
// The first free name for a copy with that label; empty when the label is no version text.
QString backupName(const QString& settingsPath, CopyKind kind, const QString& label);
// Keeps a byte-for-byte copy of the settings file (at `wantedPath` when that name fits,
// else at backupName) and prunes that kind's copies to three. Answers the copy's path, or
// an empty path when there was no settings file.
base::Result<QString> keepCopy(const QString& settingsPath, CopyKind kind, const QString& label,
                               const QString& wantedPath);
// The other copies of a kind, newest first.
QList<QFileInfo> pruneCopies(const QString& settingsPath, CopyKind kind, const QString& newCopyPath);

} // namespace zorv::core
