#pragma once

#include <QString>
#include <QStringList>

namespace zorv::setup {

// Why the install folder may not be taken: it, or a folder on the way to it up to the user's
// home (or up to / for a folder outside it), belongs to another user than this one or the
// system, or others may write to it; a parent others may write to is taken only when it has the
// sticky bit and what lies below it on the way is this user's or the system's. Empty when it may be taken. A
// folder not made yet is judged by the folders above it.
QString unsafeFolder(const QString& folder);

// The names in the folder (files, links and anything else, by relative path; folders only as
// the way to them) that neither the package's names nor the setup's own files in the folder
// account for: what another hand put beside the program. Sorted.
QStringList foreignNames(const QString& folder, const QStringList& names);

// Removes those names of the folder, never following a link, and then the folders that led only
// to them; true when all went.
bool removeNames(const QString& folder, const QStringList& foreign, const QStringList& names);

} // namespace zorv::setup
