#include "core/store/save_leftovers.h"

#include "core/store/profile.h"
#include "core/store/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

namespace zorv::core {

namespace {

// A temporary name of the saves before saveWhole: one of these names, a dot and six letters
// or digits with at least one of them a capital or a digit.
bool isOldLeftoverOf(const QString& name, const QStringList& owned)
{
    static const QRegularExpression tail(QStringLiteral("\\A[A-Za-z0-9]{6}\\z"));
    static const QRegularExpression notAWord(QStringLiteral("[A-Z0-9]"));
    for (const QString& file : owned) {
        if (name.size() != file.size() + 7 || !name.startsWith(file) || name[file.size()] != u'.')
            continue;
        const QStringView six = QStringView(name).sliced(file.size() + 1);
        if (tail.match(six).hasMatch() && notAWord.match(six).hasMatch())
            return true;
    }
    return false;
}

} // namespace

int removeSaveLeftovers(const QString& settingsPath)
{
    const QFileInfo settings(settingsPath);
    QStringList owned;
    for (const QString& path : {settingsPath, versionPathOf(settingsPath), signInsPathOf(settingsPath),
                                setupOverridesPathOf(settingsPath), incidentsPathOf(settingsPath)})
        owned.append(QFileInfo(path).fileName());
    int removed = 0;
    const QFileInfoList entries =
        settings.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QString name = entry.fileName();
        if (!isSavingNameOf(name, settings.fileName()) && !isOldLeftoverOf(name, owned))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace zorv::core
