#pragma once

#include "core/updates/folder_writers.h"

#include <QString>

namespace zorv::core {

// What the checks found of a folder Zorv keeps its program or its updates in: why it may not be
// taken (empty when it may), and the folder as they reached it, every link on the way resolved,
// which is what is worked in then.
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
// made yet is judged by the folders above it. The setup judges its install folder so, and the
// program the folders of its downloads.
FolderJudgement judgeFolder(const QString& folder, const Accounts& accounts = systemAccounts());

// What a judged folder is opened for: to pass through it and work relative to it (openat,
// fstatat, mkdirat, unlinkat, renameat, fstat), which needs no more than a path needs, leave to
// enter each folder on the way; or to list its names as well, which needs leave to read the
// folder itself (none on the way).
enum class JudgedOpen { passing, listing };

// Opens the folder at the path (a judgement's, with no link on the way) one name at a time from
// /, each relative to the one before, following no link: what is opened is the folder that was
// judged, or nothing. No folder on the way is read, only entered, so a folder others may enter
// but not list (a homes folder of mode 0711) is passed. The descriptor, closed on exec: an O_PATH
// one when passing (it cannot be read, listed, synced or locked, nor its ACL read: what needs that
// opens the folder anew for reading through it, openat(descriptor, ".")), one open for reading
// when listing; -1 when a step is a link, no folder, or
// missing, or (listing) the folder cannot be read.
int openJudgedFolder(const QString& path, JudgedOpen use = JudgedOpen::passing);

} // namespace zorv::core
