#pragma once

#include <QString>

namespace zorv::core {

// The first file in the install folder (its subfolders included, no link followed) that an
// update of the setup program leaves while it works: a file set aside under an ending of the
// set-aside record (".old-update", ".2.old-update" to ".9.old-update") or a new file written
// beside its place ("." the name ".zorv-new"). Its name relative to the folder; empty when
// nothing of an update lies there. What an unreadable record can still be judged by.
QString updateTraceIn(const QString& folder);

// Where an unreadable set-aside record is moved, out of the way of the next start and setup.
QString setAsideUnreadablePath(const QString& recordPath);

} // namespace zorv::core
