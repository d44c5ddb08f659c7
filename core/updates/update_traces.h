#pragma once

#include <QString>
#include <QStringList>

namespace zorv::core {

// The first file in the install folder (its subfolders included, no link followed) that an
// update of the setup program leaves while it works: a file set aside under an ending of the
// set-aside record (".old-update", ".2.old-update" to ".9.old-update") or a new file written
// beside its place ("." the name ".zorv-new"). Its name relative to the folder; empty when
// nothing of an update lies there. What an unreadable record can still be judged by.
QString updateTraceIn(const QString& folder);

// Every such file, sorted.
QStringList updateTracesIn(const QString& folder);

// What a user does by hand with those files when the record that names them cannot be read: a
// set-aside file is renamed back over its name for the earlier version, or removed to keep the
// new one; a new file written beside its place is removed (the file in that place is whole).
// Only the kinds among the traces are spoken of. Begins in lower case, with no full stop.
QString tracesByHand(const QStringList& traces);

// Where an unreadable set-aside record is moved, out of the way of the next start and setup.
QString setAsideUnreadablePath(const QString& recordPath);

} // namespace zorv::core
