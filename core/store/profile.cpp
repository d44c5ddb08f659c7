#include "core/store/profile.h"
#include "core/store/own_folders.h"

#include "core/store/file_aside.h"
#include "core/store/save_file.h"
#include "core/store/settings_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zorv::core {
namespace {

constexpr qint64 versionFileLimit = 4096;
constexpr qint64 wholeFileLimit = 268435456; // for "written_by" and for copies
constexpr int numberedNames = 999;

base::Error profileError(const QString& message)
{
    return base::Error(QStringLiteral("profile"), message);
}

const char* const notAVersion = "The program's version is not one a profile records.";

// The settings file's modification time in ms since 1970 UTC; 0 when it is no regular file.
qint64 settingsTimeOf(const QString& settingsPath)
{
    const QFileInfo info(settingsPath);
    return info.isFile() ? info.lastModified().toMSecsSinceEpoch() : 0;
}

// Whether a wanted name fits the copy: in the settings file's own folder, not taken, and
// named as a copy with that tag would be.
bool fitsAsCopy(const QString& settingsPath, const QString& prefix, const QString& wanted)
{
    if (wanted.isEmpty() || somethingAt(wanted))
        return false;
    const QFileInfo info(wanted);
    if (info.absolutePath() != QFileInfo(settingsPath).absolutePath())
        return false;
    const QString name = info.fileName();
    if (!name.startsWith(prefix) || !name.endsWith(u".bak"))
        return false;
    return name == prefix + u".bak" || name.mid(prefix.size(), 1) == u"-";
}

bool isVersionOrEmpty(const QJsonValue& value)
{
    return value.isString() && (value.toString().isEmpty() || isVersionText(value.toString()));
}

} // namespace

QString versionPathOf(const QString& settingsPath) { return settingsPath + u".version"; }
QString runningPathOf(const QString& settingsPath) { return settingsPath + u".running"; }
QString lockedPathOf(const QString& settingsPath) { return settingsPath + u".locked"; }
QString signInsPathOf(const QString& settingsPath) { return settingsPath + u".sign-ins"; }
QString setupOverridesPathOf(const QString& settingsPath) { return settingsPath + u".setup-overrides"; }
QString incidentsPathOf(const QString& settingsPath) { return settingsPath + u".incidents"; }

QString alertPicturesOf(const QString& settingsPath)
{
    return QFileInfo(settingsPath).absolutePath() + u"/alert-pictures";
}

bool isVersionText(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("\\A[0-9A-Za-z.+-]{1,32}\\z"));
    static const QRegularExpression letterOrDigit(QStringLiteral("[0-9A-Za-z]"));
    return form.match(text).hasMatch() && letterOrDigit.match(text).hasMatch();
}

std::optional<VersionRecord> readVersionRecord(const QString& settingsPath)
{
    QFile file(versionPathOf(settingsPath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > versionFileLimit)
        return std::nullopt;
    return versionRecordOf(file.read(versionFileLimit + 1));
}

std::optional<VersionRecord> versionRecordOf(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(u"version");
    const QJsonValue previous = object.value(u"previous");
    if (!version.isString() || !isVersionText(version.toString()) || !isVersionOrEmpty(previous))
        return std::nullopt;

    VersionRecord record{version.toString(), previous.toString(), std::nullopt};
    const QJsonValue time = object.value(u"settings_time");
    if (time.isDouble()) {
        const double ms = time.toDouble();
        if (ms >= 0 && std::floor(ms) == ms && ms < 9.2e18)
            record.settingsTime = qint64(ms);
    }
    return record;
}

base::Result<void> recordVersion(const QString& settingsPath, const QString& version)
{
    if (!isVersionText(version))
        return profileError(QString::fromUtf8(notAVersion));
    const std::optional<VersionRecord> present = readVersionRecord(settingsPath);
    const qint64 time = settingsTimeOf(settingsPath);
    if (!makeOwnFolders(QFileInfo(settingsPath).absolutePath()))
        return profileError(QStringLiteral("The folder of the program's settings could not be made."));

    QString previous;
    if (present)
        previous = present->version == version ? present->previous : present->version;
    const QJsonObject object{{u"version"_qs, version},
                             {u"previous"_qs, previous},
                             {u"settings_time"_qs, time}};
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);

    if (base::Result<void> saved = saveWhole(versionPathOf(settingsPath), text); !saved)
        return profileError(u"The program's version could not be recorded: " + saved.error().messageText());
    return {};
}

QString writtenByOf(const QString& settingsPath)
{
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > wholeFileLimit)
        return {};
    return writtenByIn(file.readAll());
}

QString writtenByIn(const QByteArray& settings)
{
    const QJsonDocument document = QJsonDocument::fromJson(settings);
    const QString writer = document.object().value(u"written_by").toString();
    return isVersionText(writer) ? writer : QString();
}

QString writerOf(const QString& settingsPath, const std::optional<VersionRecord>& record)
{
    if (!QFileInfo(settingsPath).isFile())
        return {};
    if (record && record->settingsTime && *record->settingsTime == settingsTimeOf(settingsPath))
        return record->version;
    return writtenByOf(settingsPath);
}

ProfileStart startProfile(const QString& settingsPath, const QString& runningVersion)
{
    std::optional<base::Error> failed;
    QString label;
    if (!isVersionText(runningVersion)) {
        failed = profileError(QString::fromUtf8(notAVersion));
    } else {
        const std::optional<VersionRecord> record = readVersionRecord(settingsPath);
        const bool settingsThere = QFileInfo(settingsPath).isFile();
        const qint64 time = settingsTimeOf(settingsPath);
        const QString writer = writerOf(settingsPath, record);
        const bool newVersion = settingsThere ? writer != runningVersion
                                              : record && record->version != runningVersion;
        if (!newVersion && record && record->version == runningVersion && record->settingsTime
            && *record->settingsTime == time)
            return {};
        label = writer.isEmpty() ? u"before-" + runningVersion : writer;
        // A damaged file is put aside whole by the settings store before anything is written
        // over it; a copy of it here would keep its bytes twice.
        if (newVersion && settingsThere && !settingsFileDamaged(settingsPath)) {
            base::Result<QString> copy = keepCopy(settingsPath, CopyKind::Version, label, QString());
            if (!copy)
                failed = base::Error(QStringLiteral("profile-copy"), copy.error().messageText());
        }
        if (!failed) {
            base::Result<void> recorded = recordVersion(settingsPath, runningVersion);
            if (!recorded)
                failed = recorded.takeError();
        }
    }
    if (!failed)
        return {};

    qWarning("Zorv: the settings were not kept before this version's first start: %s",
             failed->message.c_str());
    if (!failed->is("profile-copy") || !QFileInfo(settingsPath).isFile()
        || writerOf(settingsPath, readVersionRecord(settingsPath)) == runningVersion)
        return {};
    ProfileStart start;
    start.message = QCoreApplication::translate(
                        "Profile",
                        "Zorv could not keep a copy of its settings before its first start as %1 (%2). "
                        "It writes nothing of them until it has kept one: it tries again before it "
                        "writes anything, and at its next start.")
                        .arg(runningVersion, failed->messageText());
    start.copyOwed = label;
    return start;
}

QString copyTag(CopyKind kind, const QString& label)
{
    return kind == CopyKind::Reset ? u"reset-" + label : label;
}

QString backupName(const QString& settingsPath, CopyKind kind, const QString& label)
{
    if (!isVersionText(label))
        return {};
    const QString stem = settingsPath + u'.' + copyTag(kind, label);
    const QString first = stem + u".bak";
    if (!somethingAt(first))
        return first;
    for (int number = 2; number <= numberedNames; ++number) {
        const QString name = stem + u'-' + QString::number(number) + u".bak";
        if (!somethingAt(name))
            return name;
    }
    const QString time = QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmsszzz");
    for (int number = 1;; ++number) {
        const QString name = stem + u'-' + time + u'-' + QString::number(number) + u".bak";
        if (!somethingAt(name))
            return name;
    }
}

base::Result<QString> keepCopy(const QString& settingsPath, CopyKind kind, const QString& label,
                               const QString& wantedPath)
{
    if (!isVersionText(label))
        return profileError(QStringLiteral("A copy of the settings is not named so."));
    if (!QFileInfo(settingsPath).isFile())
        return QString();

    QFile settings(settingsPath);
    if (!settings.open(QIODevice::ReadOnly) || settings.size() > wholeFileLimit)
        return profileError(u"The settings could not be read for their copy: " + settings.errorString());
    const qint64 size = settings.size();
    const QByteArray bytes = settings.read(size);
    if (settings.error() != QFileDevice::NoError || bytes.size() < size)
        return profileError(QStringLiteral("The settings could not be read whole for their copy."));

    const QString prefix = QFileInfo(settingsPath).fileName() + u'.' + copyTag(kind, label);
    const QString path = fitsAsCopy(settingsPath, prefix, wantedPath)
                             ? wantedPath
                             : backupName(settingsPath, kind, label);
    if (base::Result<void> saved = saveWhole(path, bytes); !saved)
        return profileError(u"The copy of the settings could not be written: " + saved.error().messageText());

    const QList<QFileInfo> others = pruneCopies(settingsPath, kind, path);
    for (qsizetype i = 2; i < others.size(); ++i)
        QFile::remove(others[i].absoluteFilePath());
    return QFileInfo(path).absoluteFilePath();
}

QList<QFileInfo> pruneCopies(const QString& settingsPath, CopyKind kind, const QString& newCopyPath)
{
    static const QRegularExpression tagForm(QStringLiteral("\\A[0-9A-Za-z.+-]+\\z"));
    const QFileInfo settings(settingsPath);
    const QString prefix = settings.fileName() + u'.';
    const QString newCopy = QFileInfo(newCopyPath).absoluteFilePath();
    const QDir folder = settings.absoluteDir();

    QList<QFileInfo> kept;
    const QFileInfoList entries = folder.entryInfoList(
        {prefix + u"*.bak"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString tag = name.mid(prefix.size(), name.size() - prefix.size() - 4);
        if (tag.startsWith(u"reset-") != (kind == CopyKind::Reset) || !tagForm.match(tag).hasMatch())
            continue;
        if (entry.absoluteFilePath().compare(newCopy, Qt::CaseInsensitive) == 0)
            continue;
        kept.append(entry);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    return kept;
}

} // namespace zorv::core
