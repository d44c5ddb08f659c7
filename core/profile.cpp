#include "core/profile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace zorv::core {
namespace {

constexpr qint64 versionFileLimit = 4096;
constexpr qint64 writtenByFileLimit = 268435456;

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
    const QJsonDocument document = QJsonDocument::fromJson(file.read(versionFileLimit + 1));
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
    if (!QDir().mkpath(QFileInfo(settingsPath).absolutePath()))
        return profileError(QStringLiteral("The folder of the program's settings could not be made."));

    QString previous;
    if (present)
        previous = present->version == version ? present->previous : present->version;
    const QJsonObject object{{u"version"_qs, version},
                             {u"previous"_qs, previous},
                             {u"settings_time"_qs, time}};
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);

    QSaveFile file(versionPathOf(settingsPath));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return profileError(u"The program's version could not be recorded: " + file.errorString());
    return {};
}

QString writtenByOf(const QString& settingsPath)
{
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > writtenByFileLimit)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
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
        if (newVersion && settingsThere) {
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

} // namespace zorv::core
