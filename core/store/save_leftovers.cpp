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

// Removes the plain files of the folder whose names the test accepts; how many went.
template <typename Test>
int removeIn(const QDir& folder, const Test& isLeftover)
{
    int removed = 0;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (entry.isSymLink() || !entry.isFile() || !isLeftover(entry.fileName()))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace

int removeSaveLeftovers(const QString& settingsPath)
{
    const QFileInfo settings(settingsPath);
    QStringList owned;
    for (const QString& path : {settingsPath, versionPathOf(settingsPath), signInsPathOf(settingsPath),
                                setupOverridesPathOf(settingsPath), incidentsPathOf(settingsPath)})
        owned.append(QFileInfo(path).fileName());
    int removed = removeIn(settings.absoluteDir(), [&](const QString& name) {
        return isSavingNameOf(name, settings.fileName()) || isOldLeftoverOf(name, owned);
    });
    // The folders beside the settings that saves write into: the updates' hand-over record
    // (saved through Qt's own temporary names, "<file>.XXXXXX") and the alert pictures. Every
    // file there that a save writes has a name of its own, so a save's name of any file is one.
    static const QRegularExpression saving(QStringLiteral("\\A\\..+\\.saving-[A-Za-z0-9]{6}\\z"));
    const QStringList handOver{QStringLiteral("setup-handover.json")};
    for (const QString& sub : {QStringLiteral("updates"), QFileInfo(alertPicturesOf(settingsPath)).fileName()}) {
        const QFileInfo folder(settings.absoluteDir().filePath(sub));
        if (folder.isSymLink() || !folder.isDir())
            continue;
        removed += removeIn(QDir(folder.absoluteFilePath()), [&](const QString& name) {
            return saving.match(name).hasMatch() || isOldLeftoverOf(name, handOver);
        });
    }
    return removed;
}

} // namespace zorv::core
