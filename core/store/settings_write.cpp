#include "core/store/settings_file.h"

#include "core/store/profile.h"
#include "core/store/settings_values.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace zorv::core {
namespace {

// The records written: as many as fit beside the entries kept as written.
int kvmsWritten(const SettingsValues& values)
{
    const int room = std::max(0, kvmsHeld - int(values.kept_kvms.size()));
    return std::min(int(values.kvms.size()), room);
}

QJsonArray firstStrings(const QList<QString>& texts, qsizetype count)
{
    QJsonArray array;
    for (qsizetype i = 0; i < texts.size() && i < count; ++i)
        array.append(texts[i]);
    return array;
}

QJsonObject certificatesJson(const QHash<QString, QByteArray>& certificates)
{
    QJsonObject object;
    for (auto it = certificates.cbegin(); it != certificates.cend(); ++it)
        object.insert(it.key(), QString::fromLatin1(it.value().toHex()));
    return object;
}

QJsonArray windowsJson(const QList<WallWindow>& windows)
{
    QJsonArray array;
    for (qsizetype i = 0; i < windows.size() && i < wallWindowsHeld; ++i)
        array.append(wallWindowJson(windows[i]));
    return array;
}

QJsonArray actionsJson(const QList<OwnAction>& actions)
{
    QJsonArray array;
    for (qsizetype i = 0; i < actions.size() && i < savedActionsHeld; ++i)
        array.append(actionToJson(actions[i]));
    return array;
}

QJsonObject kvmEntry(const OwnKvm& kvm, const SettingsValues& values, const QSet<QString>& written)
{
    QJsonObject entry = kvmToJson(kvm);
    const QString pem = values.certificate_pems.value(kvm.id);
    if (!pem.isEmpty())
        entry.insert(u"certificate_pem"_qs, pem);
    entry.insert(u"secret_kept"_qs, values.secret_kept.contains(kvm.id));
    if (kvm.kept_beside_twin)
        entry.insert(u"kept_beside_twin"_qs, true);
    const QString followed = values.followed_onto_https.value(kvm.id);
    if (!followed.isEmpty() && followed == kvm.address)
        entry.insert(u"followed_onto_https"_qs, followed);
    const QString twin = values.held_for_twin.value(kvm.id);
    if (!twin.isEmpty() && twin != kvm.id && written.contains(twin) && kvm.kind == u"jetkvm"
        && kvm.address.startsWith(u"http://"))
        entry.insert(u"held_for_twin"_qs, twin);
    return entry;
}

QJsonArray kvmsJson(const SettingsValues& values)
{
    const int count = kvmsWritten(values);
    QSet<QString> written;
    written.reserve(count);
    for (int i = 0; i < count; ++i)
        written.insert(values.kvms[i].id);
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(kvmEntry(values.kvms[i], values, written));
    for (qsizetype i = 0; i < values.kept_kvms.size() && array.size() < kvmsHeld; ++i)
        array.append(values.kept_kvms[i]);
    return array;
}

QString wordOr(const QString& field, bool (*isWord)(const QString&), const QString& otherwise)
{
    return isWord(field) ? field : otherwise;
}

} // namespace

int kvmsLeftOut(const SettingsValues& values)
{
    return int(values.kvms.size()) - kvmsWritten(values);
}

QJsonObject settingsObject(const SettingsValues& values)
{
    QJsonObject object;
    object.insert(u"server"_qs, values.server);
    object.insert(u"favorites"_qs, machineRefsJson(values.favorites, favoritesHeld));
    object.insert(u"recent_machines"_qs, machineRefsJson(values.recent_machines, recentMachinesHeld));
    object.insert(u"picture_scales"_qs, pictureScalesJson(values.picture_scales));
    object.insert(u"servers"_qs, firstStrings(values.servers, 32));
    object.insert(u"reached_encrypted"_qs, QJsonArray::fromStringList(values.reached_encrypted));
    object.insert(u"certificates"_qs, certificatesJson(values.certificates));
    object.insert(u"theme"_qs, values.theme);
    object.insert(u"stay_in_tray"_qs, values.stay_in_tray);
    object.insert(u"tell_news"_qs, values.tell_news);
    object.insert(u"check_updates"_qs, values.check_updates);
    object.insert(u"own_wall"_qs, values.own_wall);
    object.insert(u"release_key"_qs, wordOr(values.release_key, isReleaseKey, u"right-ctrl"_qs));
    object.insert(u"hardware_decoding"_qs,
                  wordOr(values.hardware_decoding, isDecodingChoice, u"automatic"_qs));
    object.insert(u"graphics_card"_qs,
                  wordOr(values.graphics_card, isGraphicsCardChoice, u"most-powerful"_qs));
    object.insert(u"last_update_check"_qs,
                  values.last_update_check.isValid()
                      ? values.last_update_check.toUTC().toString(Qt::ISODate)
                      : QString());
    object.insert(u"picture_every_ms"_qs, values.picture_every_ms);
    object.insert(u"settings_section"_qs, wordOr(values.settings_section, isSettingsSection, QString()));
    object.insert(u"windows"_qs, windowsJson(values.windows));
    object.insert(u"workspaces"_qs, workspacesJson(values.workspaces));
    object.insert(u"kvms"_qs, kvmsJson(values));
    object.insert(u"actions"_qs, actionsJson(values.actions));
    const QString version = QCoreApplication::applicationVersion();
    if (isVersionText(version))
        object.insert(u"written_by"_qs, version);
    return object;
}

} // namespace zorv::core
