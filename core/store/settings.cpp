#include "core/store/settings.h"
#include "core/store/own_folders.h"

#include "core/store/file_aside.h"
#include "core/store/save_file.h"
#include "core/store/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <optional>
#include <utility>

namespace zorv::core {
namespace {

constexpr int startTries = 40;
constexpr int startPauseMs = 50;
constexpr int asideNames = 20;

base::Error settingsError(const QString& message)
{
    return base::Error(QStringLiteral("settings"), message);
}

// settings.unreadable.json, then settings.unreadable-2.json to settings.unreadable-20.json.
QStringList asideNamesOf(const QString& path)
{
    const QFileInfo info(path);
    return unreadableNames(info.absolutePath() + u'/' + info.completeBaseName(), u'.' + info.suffix(), asideNames);
}

// A record with more KVMs than the file holds beside the entries another version wrote.
std::optional<base::Error> tooManyKvms(const SettingsValues& values)
{
    const int left = kvmsLeftOut(values);
    if (left <= 0)
        return std::nullopt;
    return settingsError(QStringLiteral("The program's settings were not written: they would hold more than %1 "
                                        "KVMs, so %2 of them would be left out. Remove a KVM, then try again.")
                             .arg(kvmsHeld)
                             .arg(left));
}

} // namespace

QString Settings::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("settings.json"));
}

Settings::Settings(const QString& path) : Settings(path, startTries, startPauseMs) {}

Settings::Settings(const QString& path, int tries, int pauseMs) : filePath(path)
{
    QStringList dropped;
    std::optional<Values> read = readSettingsFile(path, tries, pauseMs, allKvmsRead, dropped);
    if (read && dropped.isEmpty()) {
        current = std::move(*read);
        return;
    }
    // What the record leaves out stays in the file's bytes, which go aside before any write.
    if (read) {
        current = std::move(*read);
        keptPart = !(current == Values());
    }
    allKvmsRead = false;
    wasUnreadable = true;
    setAsideDue = true;
}

void Settings::change(Values values)
{
    // A record the file has no room for is refused here, so that what is kept and every
    // later change build on the last good record; the next saveIfChanged reports it.
    if (std::optional<base::Error> refused = tooManyKvms(values)) {
        refusedChange = std::move(refused);
        return;
    }
    current = std::move(values);
    changed = true;
}

base::Result<void> Settings::save(Values values)
{
    if (std::optional<base::Error> refused = tooManyKvms(values))
        return *std::move(refused);
    current = std::move(values);
    changed = true;

    // A file that goes aside is kept there whole; an owed copy of it would be a second one.
    if (!makeOwnFolders(QFileInfo(filePath).absolutePath()))
        return settingsError(QStringLiteral("The folder for the program's settings could not be made."));
    if (base::Result<bool> aside = moveAsideDue(); !aside)
        return aside.takeError();
    if (!copyOwed.isEmpty()) {
        base::Result<QString> copy = keepCopy(filePath, CopyKind::Version, copyOwed, QString());
        if (!copy)
            return settingsError(u"The settings are not written until a copy of them is kept, "
                                 u"and it could not be: "
                                 + copy.error().messageText());
        copyOwed.clear();
        const QString version = QCoreApplication::applicationVersion();
        if (isVersionText(version)) {
            base::Result<void> recorded = recordVersion(filePath, version);
            if (!recorded)
                qWarning("Zorv: %s", recorded.error().message.c_str());
        }
    }

    const QByteArray text = QJsonDocument(settingsObject(current)).toJson(QJsonDocument::Indented);

    if (base::Result<void> saved = saveWhole(filePath, text); !saved)
        return settingsError(u"The program's settings could not be written: " + saved.error().messageText());
    changed = false;
    return {};
}

base::Result<void> Settings::saveIfChanged()
{
    std::optional<base::Error> refused = std::exchange(refusedChange, std::nullopt);
    base::Result<void> saved = changed ? save(current) : base::Result<void>();
    if (refused && saved)
        return *std::move(refused);
    return saved;
}

base::Result<void> Settings::setAsideUnreadable()
{
    base::Result<bool> moved = moveAsideDue();
    if (!moved)
        return moved.takeError();
    // A failed write stays changed: the next save tries it again.
    if (*moved && keptPart)
        (void)save(current);
    return {};
}

base::Result<bool> Settings::moveAsideDue()
{
    if (!setAsideDue)
        return false;
    if (!somethingAt(filePath)) {
        setAsideDue = false;
        return false;
    }
    base::Result<QString> moved = moveAside(filePath, asideNamesOf(filePath));
    if (!moved)
        return settingsError(QStringLiteral("The program's settings could not be read when it "
                                            "started, and could not be put aside. Nothing is "
                                            "written over them."));
    movedTo = *moved;
    setAsideDue = false;
    return true;
}

bool Settings::wasSetAside(const QString& path)
{
    const QStringList names = asideNamesOf(path);
    return std::any_of(names.cbegin(), names.cend(),
                       [](const QString& name) { return QFileInfo(name).isFile(); });
}

} // namespace zorv::core
