#include "setup/made_folders.h"

#include "core/updates/held_folder.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace zorv::setup {

QString MadeFolders::make(const QString& folder)
{
    const QString shown = QDir::cleanPath(folder);
    // What is made here holds the setup's own files, each placed with a narrow mode of its own.
    const core::HeldFolder held = core::reachJudgedFolder(shown, core::judgeFolder(shown), core::MadeFor::ownFiles,
                                                          [this](const QString& made) { folders.append(made); });
    return held.why();
}

void MadeFolders::removeEmpty()
{
    // Made later is deeper or beside: a folder that stays keeps those above it, whose removal fails.
    for (qsizetype i = folders.size() - 1; i >= 0; --i)
        if (::rmdir(QFile::encodeName(folders.at(i)).constData()) == 0)
            folders.removeAt(i);
}

} // namespace zorv::setup
