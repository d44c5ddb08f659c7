#pragma once

#include "core/alerts/incidents.h"

#include <optional>

// The incident history file: one compact JSON object of "entries", "pauses", "version" 1
// and "watches", read strictly (any breach of its bounds or invariants makes the whole
// file unreadable) and written whole.
namespace zorv::core {

struct IncidentHistory {
    QHash<QString, Incidents::Watch> watches; // by scope, line feed, key
    QList<Incidents::Entry> entries;
    QHash<QString, QDateTime> pauses;
};

// The history held in the bytes, sorted and trimmed; nothing when anything in it is out of
// bounds or breaks an invariant: a watch has at most one open entry, every watch in a bad
// state has exactly one, in that state, and no entry is "online". Watches come back
// waiting for their scope's grace period.
std::optional<IncidentHistory> readIncidentHistory(const QByteArray& bytes);

// The file's text for this history.
QByteArray incidentHistoryText(const QHash<QString, Incidents::Watch>& watches,
                               const QList<Incidents::Entry>& entries, const QHash<QString, QDateTime>& pauses);

// Newest change first (ties keep their order); every open entry and the newest 1000 closed
// ones stay.
void sortAndTrimIncidents(QList<Incidents::Entry>& entries);

// Not empty, at most 256 UTF-16 units, nothing below U+0020.
bool isPlainIncidentText(const QString& text);
// The first 256 UTF-16 units, each character below U+0020 made a space.
QString cleanIncidentName(const QString& name);

} // namespace zorv::core
