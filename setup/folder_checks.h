#pragma once

#include "core/updates/folder_writers.h"

#include <QString>
#include <QStringList>

namespace zorv::setup {

// What the checks found of an install folder: why it may not be taken (empty when it may), and
// the folder as they reached it, every link on the way resolved, which is what the setup works
// in and what the launcher and the desktop entry name.
struct FolderJudgement {
    QString why;
    QString path;
};

// Judges every step of the path as given, each link on the way as well as where it leads: a
// folder on the way up to the user's home (or up to / for a folder outside it) that belongs to
// another user than this one or the system, or that others may write to, refuses it, and so does
// a link that another user owns or that lies in a folder others may write to. A parent others
// may write to is taken only when it has the sticky bit and what lies in it on the way is a
// folder of this user's or the system's. The user's own private group is no other. A folder not
// made yet is judged by the folders above it.
FolderJudgement judgeFolder(const QString& folder, const core::Accounts& accounts = core::systemAccounts());

// The names in the folder (files, links and anything else, by relative path; folders only as
// the way to them) that neither the package's names nor the setup's own files in the folder
// account for: what another hand put beside the program. Sorted.
QStringList foreignNames(const QString& folder, const QStringList& names);

// Removes those names of the folder, never following a link, and then the folders that led only
// to them; true when all went.
bool removeNames(const QString& folder, const QStringList& foreign, const QStringList& names);

} // namespace zorv::setup
