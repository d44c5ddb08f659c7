#include "core/store/settings_file.h"

#include "core/rules/certificate_text.h"
#include "core/rules/server_root.h"
#include "core/store/settings_values.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zorv::core {
namespace {

constexpr qint64 fileLimit = 64 * 1024 * 1024;
constexpr int addressLimit = 2048;
constexpr int serversHeld = 32;
constexpr int encryptedHeld = 200;
constexpr int encryptedLimit = 300;
constexpr int certificatesHeld = 200;
constexpr int authorityLimit = 300;
constexpr int pemLimit = 20000;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A whole JSON number from `low` to `high`, or nothing.
std::optional<int> wholeIn(const QJsonValue& value, int low, int high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= low && number <= high) || std::floor(number) != number)
        return std::nullopt;
    return int(number);
}

bool boolOr(const QJsonValue& value, bool otherwise) { return value.isBool() ? value.toBool() : otherwise; }

// A string member that is one of its field's words; else the field keeps its default.
void takeWord(const QJsonValue& value, bool (*isWord)(const QString&), QString& field)
{
    if (value.isString() && isWord(value.toString()))
        field = value.toString();
}

bool isThemeWord(const QString& text)
{
    return text == u"dark" || text == u"light" || text == u"system";
}

QList<QString> readServers(const QJsonValue& value)
{
    QList<QString> servers;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size() && i < serversHeld; ++i) {
        const QString text = array[i].toString();
        if (!array[i].isString() || text.size() > addressLimit)
            continue;
        const base::Result<QUrl> root = serverRoot(text);
        if (root.ok() && !servers.contains(root->toString()))
            servers.append(root->toString());
    }
    return servers;
}

QList<QString> readReachedEncrypted(const QJsonValue& value)
{
    QList<QString> addresses;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size() && i < encryptedHeld; ++i) {
        const QString text = array[i].toString();
        if (!text.isEmpty() && text.size() <= encryptedLimit)
            addresses.append(text);
    }
    return addresses;
}

QHash<QString, QByteArray> readCertificates(const QJsonValue& value)
{
    QHash<QString, QByteArray> certificates;
    const QJsonObject object = value.toObject();
    int looked = 0;
    for (auto it = object.begin(); it != object.end() && looked < certificatesHeld; ++it, ++looked) {
        const QString name = it.key();
        const QString digits = it.value().toString();
        if (name.isEmpty() || name.size() > authorityLimit || digits.size() != 64
            || !std::all_of(digits.begin(), digits.end(), isHexDigit))
            continue;
        certificates.insert(name, QByteArray::fromHex(digits.toLatin1()));
    }
    return certificates;
}

QList<WallWindow> readWindows(const QJsonValue& value)
{
    QList<WallWindow> windows;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size() && windows.size() < wallWindowsHeld; ++i)
        windows.append(readWallWindow(array[i]));
    return windows;
}

QList<OwnAction> readActions(const QJsonValue& value)
{
    QList<OwnAction> actions;
    QSet<QString> ids;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size() && i < savedActionsHeld; ++i) {
        std::optional<OwnAction> action = actionFromJson(array[i]);
        if (!action || ids.contains(action->id))
            continue;
        ids.insert(action->id);
        actions.append(std::move(*action));
    }
    return actions;
}

// The notes a "kvms" entry carries beside its record, each taken only when it fits the record.
void readNotes(const QJsonObject& entry, const OwnKvm& kvm, SettingsValues& values)
{
    const QJsonValue pem = entry.value(u"certificate_pem");
    const QString pemText = pem.toString();
    if (pem.isString() && !pemText.isEmpty() && pemText.size() <= pemLimit && kvm.known_by_certificate
        && kvm.certificate.size() == 32
        && (kvm.address.startsWith(u"https://") || kvm.address.startsWith(u"vncs://"))) {
        const auto read = exchange::certificateFromPem(pemText);
        if (read && read->second == kvm.certificate)
            values.certificate_pems.insert(kvm.id, read->first);
    }
    if (entry.value(u"secret_kept") == QJsonValue(true))
        values.secret_kept.insert(kvm.id);
    const QJsonValue followed = entry.value(u"followed_onto_https");
    if (followed.isString() && followed.toString() == kvm.address)
        values.followed_onto_https.insert(kvm.id, kvm.address);
    const QJsonValue twin = entry.value(u"held_for_twin");
    if (twin.isString() && kvm.kind == u"jetkvm" && kvm.address.startsWith(u"http://"))
        values.held_for_twin.insert(kvm.id, twin.toString());
}

// "kvms": the records this version reads, the entries it keeps as written, and their notes.
// `lost` becomes true when an entry is neither (nor kept), or repeats an id.
bool readKvms(const QJsonValue& value, SettingsValues& values, bool& lost)
{
    lost = false;
    if (value.isUndefined())
        return true;
    bool whole = value.isArray() && value.toArray().size() <= kvmsHeld;
    lost = !whole && !value.isNull();
    const QJsonArray array = value.toArray();
    QSet<QString> ids;       // of records and kept entries alike
    QSet<QString> recordIds;
    for (qsizetype i = 0; i < array.size() && i < kvmsHeld; ++i) {
        KvmRead read = kvmFromJson(array[i]);
        if (read.kvm) {
            if (ids.contains(read.kvm->id)) {
                whole = false;
                lost = true;
                continue;
            }
            ids.insert(read.kvm->id);
            recordIds.insert(read.kvm->id);
            readNotes(array[i].toObject(), *read.kvm, values);
            values.kvms.append(std::move(*read.kvm));
            continue;
        }
        whole = false;
        if (!read.keepWritten) {
            lost = true;
            continue;
        }
        const QString id = array[i].toObject().value(u"id").toString();
        if (ids.contains(id)) {
            lost = true;
            continue;
        }
        ids.insert(id);
        values.kept_kvms.append(array[i]);
    }
    for (auto it = values.held_for_twin.begin(); it != values.held_for_twin.end();) {
        if (it.value() == it.key() || !recordIds.contains(it.value()))
            it = values.held_for_twin.erase(it);
        else
            ++it;
    }
    return whole;
}

// Whether every element of an array member was taken: `taken` answers for one element.
template <typename Taken>
bool everyElement(const QJsonValue& value, qsizetype held, Taken taken)
{
    if (!value.isArray() || value.toArray().size() > held)
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [&](const QJsonValue& element) { return taken(element); });
}

// The members of the file that the record leaves something of out: of the wrong JSON type,
// out of their range or words, or with elements that were not taken or did not fit. A
// member that is missing or null holds nothing to lose; a member the writer writes for a
// default ("" for no section or time, 0 for no pace) is taken as that default. Members this
// version does not know are not counted: the copy kept before another version's settings
// are first written over holds them.
QStringList droppedOf(const QJsonObject& object, const SettingsValues& values, bool kvmsLost)
{
    QStringList dropped;
    const auto check = [&](const char16_t* name, auto lost) {
        const QJsonValue value = object.value(name);
        if (!value.isUndefined() && !value.isNull() && lost(value))
            dropped.append(QString::fromUtf16(name));
    };
    const auto notString = [](const QJsonValue& value) { return !value.isString(); };
    const auto notBool = [](const QJsonValue& value) { return !value.isBool(); };
    const auto notWord = [](bool (*isWord)(const QString&), bool emptyIsDefault) {
        return [isWord, emptyIsDefault](const QJsonValue& value) {
            const QString text = value.toString();
            return !value.isString() || !(isWord(text) || (emptyIsDefault && text.isEmpty()));
        };
    };

    check(u"server", [](const QJsonValue& value) { return !value.isString() || value.toString().size() > addressLimit; });
    check(u"servers", [](const QJsonValue& value) {
        return !everyElement(value, serversHeld, [](const QJsonValue& element) {
            return element.isString() && element.toString().size() <= addressLimit && serverRoot(element.toString()).ok();
        });
    });
    for (const auto& [name, held] : {std::pair{u"favorites", favoritesHeld}, std::pair{u"recent_machines", recentMachinesHeld}})
        check(name, [held = held](const QJsonValue& value) {
            return !everyElement(value, held, [](const QJsonValue& element) {
                return readMachineRefs(QJsonArray{element}, 1).size() == 1;
            });
        });
    check(u"picture_scales", [](const QJsonValue& value) {
        return !everyElement(value, pictureScalesHeld,
                             [](const QJsonValue& element) { return readPictureScales(QJsonArray{element}).size() == 1; });
    });
    check(u"reached_encrypted", [](const QJsonValue& value) {
        return !everyElement(value, encryptedHeld, [](const QJsonValue& element) {
            return element.isString() && !element.toString().isEmpty() && element.toString().size() <= encryptedLimit;
        });
    });
    check(u"certificates", [&values](const QJsonValue& value) {
        return !value.isObject() || value.toObject().size() != values.certificates.size();
    });
    check(u"windows", [](const QJsonValue& value) { return !value.isArray() || value.toArray().size() > wallWindowsHeld; });
    check(u"workspaces", [&values](const QJsonValue& value) {
        return !value.isArray() || value.toArray().size() > values.workspaces.size();
    });
    check(u"picture_every_ms", [&values](const QJsonValue& value) {
        return !value.isDouble() || (value.toDouble() != 0 && values.picture_every_ms == 0);
    });
    check(u"theme", notWord(isThemeWord, true));
    for (const char16_t* name : {u"stay_in_tray", u"tell_news", u"check_updates", u"own_wall"})
        check(name, notBool);
    check(u"release_key", notWord(isReleaseKey, false));
    check(u"hardware_decoding", notWord(isDecodingChoice, false));
    check(u"graphics_card", notWord(isGraphicsCardChoice, false));
    check(u"settings_section", notWord(isSettingsSection, true));
    check(u"last_update_check", [&values, notString](const QJsonValue& value) {
        return notString(value) || (!value.toString().isEmpty() && !values.last_update_check.isValid());
    });
    if (kvmsLost)
        dropped.append(QStringLiteral("kvms"));
    check(u"actions", [&values](const QJsonValue& value) {
        return !value.isArray() || value.toArray().size() > values.actions.size();
    });
    return dropped;
}

SettingsValues readValues(const QJsonObject& object, bool& kvmsWhole, QStringList& dropped)
{
    SettingsValues values;
    const QJsonValue server = object.value(u"server");
    if (server.isString() && server.toString().size() <= addressLimit)
        values.server = server.toString();
    values.servers = readServers(object.value(u"servers"));
    values.favorites = readMachineRefs(object.value(u"favorites"), favoritesHeld);
    values.recent_machines = readMachineRefs(object.value(u"recent_machines"), recentMachinesHeld);
    values.picture_scales = readPictureScales(object.value(u"picture_scales"));
    values.reached_encrypted = readReachedEncrypted(object.value(u"reached_encrypted"));
    values.certificates = readCertificates(object.value(u"certificates"));
    values.windows = readWindows(object.value(u"windows"));
    values.workspaces = readWorkspaces(object.value(u"workspaces"));
    values.picture_every_ms = wholeIn(object.value(u"picture_every_ms"), 100, 600000).value_or(0);
    takeWord(object.value(u"theme"), isThemeWord, values.theme);
    values.stay_in_tray = boolOr(object.value(u"stay_in_tray"), false);
    values.tell_news = boolOr(object.value(u"tell_news"), true);
    takeWord(object.value(u"release_key"), isReleaseKey, values.release_key);
    takeWord(object.value(u"hardware_decoding"), isDecodingChoice, values.hardware_decoding);
    takeWord(object.value(u"graphics_card"), isGraphicsCardChoice, values.graphics_card);
    takeWord(object.value(u"settings_section"), isSettingsSection, values.settings_section);
    values.check_updates = boolOr(object.value(u"check_updates"), true);
    const QJsonValue checked = object.value(u"last_update_check");
    if (checked.isString())
        values.last_update_check = QDateTime::fromString(checked.toString(), Qt::ISODateWithMs);
    values.own_wall = boolOr(object.value(u"own_wall"), false);
    bool kvmsLost = false;
    kvmsWhole = readKvms(object.value(u"kvms"), values, kvmsLost);
    values.actions = readActions(object.value(u"actions"));
    dropped = droppedOf(object, values, kvmsLost);
    return values;
}

} // namespace

std::optional<SettingsValues> readSettingsFile(const QString& path, int tries, int pauseMs,
                                               bool& kvmsWhole)
{
    QStringList dropped;
    return readSettingsFile(path, tries, pauseMs, kvmsWhole, dropped);
}

std::optional<SettingsValues> readSettingsFile(const QString& path, int tries, int pauseMs, bool& kvmsWhole,
                                               QStringList& dropped)
{
    dropped.clear();
    if (!QFileInfo(path).isFile()) {
        kvmsWhole = true;
        return SettingsValues();
    }
    QFile file(path);
    for (int tried = 1; !file.open(QIODevice::ReadOnly); ++tried) {
        if (tried >= tries)
            return std::nullopt;
        QThread::msleep(ulong(std::max(pauseMs, 0)));
    }
    if (file.size() > fileLimit)
        return std::nullopt;
    return readSettingsBytes(file.read(file.size()), kvmsWhole, dropped);
}

std::optional<SettingsValues> readSettingsBytes(const QByteArray& bytes, bool& kvmsWhole)
{
    QStringList dropped;
    return readSettingsBytes(bytes, kvmsWhole, dropped);
}

std::optional<SettingsValues> readSettingsBytes(const QByteArray& bytes, bool& kvmsWhole, QStringList& dropped)
{
    dropped.clear();
    if (bytes.size() > fileLimit)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return readValues(document.object(), kvmsWhole, dropped);
}

bool settingsFileDamaged(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > fileLimit)
        return true;
    bool kvmsWhole = true;
    QStringList dropped;
    return !readSettingsBytes(file.read(file.size()), kvmsWhole, dropped) || !dropped.isEmpty();
}

} // namespace zorv::core
