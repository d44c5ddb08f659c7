#include "setup/folder_update.h"

#include "core/updates/install_marker.h"
#include "core/updates/set_aside_record.h"
#include "core/updates/setup_marks.h"
#include "setup/setup_log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace zorv::setup {

QStringList unpack(const QString& package, const QString& into, QString& why)
{
    if (!QDir().mkpath(into)) {
        why = QStringLiteral("its temporary folder could not be made");
        return {};
    }
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), package, QStringLiteral("-C"), into,
                                      QStringLiteral("--no-same-owner"), QStringLiteral("--no-overwrite-dir")});
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        why = QStringLiteral("the package could not be unpacked");
        return {};
    }
    QStringList names;
    const QDir root(into);
    QDirIterator walk(into, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        const QString name = root.relativeFilePath(entry.filePath());
        if (entry.isSymLink() || (!entry.isFile() && !entry.isDir()) || !core::isSafeRelativeName(QFile::encodeName(name))) {
            why = QStringLiteral("the package holds an entry it may not hold: ") + name;
            return {};
        }
        if (entry.isFile())
            names.append(name);
    }
    names.sort();
    if (!names.contains(QStringLiteral("zorv")) || !names.contains(QLatin1String(core::installMarkerName))) {
        why = QStringLiteral("the package is not one of Zorv Setup");
        return {};
    }
    return names;
}

bool replaceFiles(const QString& unpacked, const QStringList& names, const QString& folder, SetupLog& log,
                  QString& why)
{
    const QDir into(folder);
    core::SetAsideRecord record;
    // An ending no file of the folder has yet.
    for (const char* ending : {".old-update", ".2.old-update", ".3.old-update", ".4.old-update", ".5.old-update",
                               ".6.old-update", ".7.old-update", ".8.old-update", ".9.old-update"}) {
        const bool free = std::none_of(names.begin(), names.end(), [&](const QString& name) {
            return QFileInfo::exists(into.filePath(name + QLatin1String(ending)));
        });
        if (free) {
            record.ending = ending;
            break;
        }
    }
    if (record.ending.isEmpty()) {
        why = QStringLiteral("the folder holds the files of earlier updates that were not finished");
        return false;
    }
    for (const QString& name : names) {
        if (QFileInfo::exists(into.filePath(name)))
            record.asides.append(QFile::encodeName(name));
        record.copies.append(QFile::encodeName(name));
    }
    const QString recordPath = into.filePath(QLatin1String(core::setAsideRecordName));
    QSaveFile saved(recordPath);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(core::setAsideRecordText("Zorv Setup", record)) < 0
        || !saved.commit()) {
        why = QStringLiteral("its record could not be written in the folder");
        return false;
    }
    QStringList setAside;
    QStringList copied;
    const auto putBack = [&] {
        for (const QString& name : std::as_const(copied))
            QFile::remove(into.filePath(name));
        for (const QString& name : std::as_const(setAside))
            QFile::rename(into.filePath(name + QString::fromLatin1(record.ending)), into.filePath(name));
        QFile::remove(recordPath);
    };
    for (const QString& name : names) {
        const QString target = into.filePath(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QFileInfo::exists(target)) {
            if (!QFile::rename(target, target + QString::fromLatin1(record.ending))) {
                why = QStringLiteral("%1 could not be set aside").arg(name);
                putBack();
                return false;
            }
            setAside.append(name);
        }
        if (!QFile::copy(QDir(unpacked).filePath(name), target)) {
            why = QStringLiteral("%1 could not be copied in").arg(name);
            putBack();
            return false;
        }
        copied.append(name);
        log.say(QStringLiteral("put in ") + name);
    }
    for (const QString& name : std::as_const(setAside))
        QFile::remove(into.filePath(name + QString::fromLatin1(record.ending)));
    QFile::remove(recordPath);
    return true;
}

} // namespace zorv::setup
