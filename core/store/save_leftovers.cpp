#include "core/store/save_leftovers.h"

#include "core/store/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

namespace zorv::core {

namespace {

// A save's temporary name for one of these files: the name, a dot and six letters or digits.
bool isLeftoverOf(const QString& name, const QStringList& owned)
{
    static const QRegularExpression tail(QStringLiteral("\\A[A-Za-z0-9]{6}\\z"));
    for (const QString& file : owned) {
        if (name.size() == file.size() + 7 && name.startsWith(file) && name[file.size()] == u'.'
            && tail.match(QStringView(name).sliced(file.size() + 1)).hasMatch())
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
        if (entry.isSymLink() || !entry.isFile() || !isLeftoverOf(entry.fileName(), owned))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace zorv::core
