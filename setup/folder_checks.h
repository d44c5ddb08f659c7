#pragma once

#include "core/updates/folder_judgement.h"

#include <QString>
#include <QStringList>

namespace zorv::setup {

using core::FolderJudgement;
using core::judgeFolder;

// The names in the folder (files, links and anything else, by relative path; folders only as
// the way to them) that neither the package's names nor the setup's own files in the folder
// account for: what another hand put beside the program. Sorted.
QStringList foreignNames(const QString& folder, const QStringList& names);

// Removes those names of the folder, never following a link, and then the folders that led only
// to them; true when all went.
bool removeNames(const QString& folder, const QStringList& foreign, const QStringList& names);

} // namespace zorv::setup
