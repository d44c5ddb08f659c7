#pragma once

#include <optional>

#include <QStringList>

class QByteArray;
class QJsonObject;
class QString;

namespace zorv::core {

struct SettingsValues;

// The most entries "kvms" holds: records and entries kept as another version wrote them.
inline constexpr int kvmsHeld = 2000;

// Reads settings.json, member by member: a member that is missing or breaks its rule keeps
// its default and nothing else is affected. Opens the file up to `tries` times, `pauseMs`
// apart, in case another process holds it. Answers the defaults when there is no file, and
// nothing when it exists but cannot be opened, is larger than 64 MiB or is no JSON object.
// `kvmsWhole` becomes true when every entry of "kvms" became a record.
std::optional<SettingsValues> readSettingsFile(const QString& path, int tries, int pauseMs,
                                               bool& kvmsWhole);
// The same for the file's bytes: nothing when they are over 64 MiB or no JSON object.
std::optional<SettingsValues> readSettingsBytes(const QByteArray& bytes, bool& kvmsWhole);
// Both also name, in `dropped`, the members of which the record leaves something out: of
// the wrong JSON type, outside their range or words, or with elements that were not taken
// (a KVM entry kept as written is taken). Empty when the record holds all the file holds.
std::optional<SettingsValues> readSettingsFile(const QString& path, int tries, int pauseMs, bool& kvmsWhole,
                                               QStringList& dropped);
std::optional<SettingsValues> readSettingsBytes(const QByteArray& bytes, bool& kvmsWhole, QStringList& dropped);
// Whether the settings store will put the file aside when it reads it: it opened, and is
// over 64 MiB, no JSON object, or holds something its record leaves out. A file that does
// not open now is not called damaged: it may be held by another process for a moment.
bool settingsFileDamaged(const QString& path);

// The one JSON object settings.json holds for a record. Never fails: choices outside their
// words are written as their defaults, and every array is bounded.
QJsonObject settingsObject(const SettingsValues& values);

// How many KVM records settingsObject would leave out for want of room beside the entries
// kept as written; the settings store refuses to write while this is not 0.
int kvmsLeftOut(const SettingsValues& values);

} // namespace zorv::core
