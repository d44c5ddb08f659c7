#include "core/drivers/proxmox/proxmox_readers.h"

#include "core/json/json_short_text.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace zorv::core::proxmox {

namespace {

constexpr qsizetype mostGuests = 2000;
constexpr qsizetype mostStorages = 64;
constexpr qsizetype longestDrive = 2048;
constexpr qsizetype longestSmbios = 1023;
constexpr double lowestGuest = 100;
constexpr double highestGuest = 999999999;
constexpr double longestUptime = 1099511627776.0; // 2^40 seconds
constexpr double mostBytes = 1125899906842624.0;  // 2^50
constexpr double bytesInGiB = 1073741824.0;
constexpr int mostCpus = 4096;
constexpr int listedNameLimit = 80;
constexpr int stateNameLimit = 60;
constexpr int qmpLimit = 20;
constexpr int mediumLimit = 300;
constexpr int fileNameLimit = 120;

// A finite JSON number without a fraction inside the bounds.
std::optional<qint64> wholeNumber(const QJsonValue& value, double lowest, double highest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double x = value.toDouble();
    if (!std::isfinite(x) || std::trunc(x) != x || x < lowest || x > highest)
        return std::nullopt;
    return qint64(x);
}

const QRegularExpression& storageNameForm()
{
    static const QRegularExpression form(QStringLiteral("\\A[A-Za-z][A-Za-z0-9._-]{0,63}\\z"));
    return form;
}

} // namespace

QString statusWord(const QJsonValue& value)
{
    const QString word = value.toString();
    if (word == QLatin1String("running") || word == QLatin1String("stopped") || word == QLatin1String("paused"))
        return word;
    return QString();
}

Listing readListing(const QJsonValue& resources)
{
    Listing listing;
    QSet<qint64> seen;
    for (const QJsonValue& element : resources.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        const QJsonValue isTemplate = entry.value(QLatin1String("template"));
        if (isTemplate == QJsonValue(1) || isTemplate == QJsonValue(true))
            continue;
        const auto vmid = wholeNumber(entry.value(QLatin1String("vmid")), lowestGuest, highestGuest);
        const QJsonValue node = entry.value(QLatin1String("node"));
        if (!vmid || !node.isString() || !isNodeName(node.toString()))
            continue;
        const QJsonValue type = entry.value(QLatin1String("type"));
        if (type == QJsonValue(QLatin1String("lxc"))) {
            ++listing.containers;
            continue;
        }
        if (type != QJsonValue(QLatin1String("qemu")) || seen.contains(*vmid) || listing.guests.size() >= mostGuests)
            continue;
        seen.insert(*vmid);
        ListedGuest guest;
        guest.vmid = *vmid;
        guest.node = node.toString();
        guest.name = jsonShortText(entry.value(QLatin1String("name")), listedNameLimit);
        if (guest.name.isEmpty())
            guest.name = QStringLiteral("VM %1").arg(*vmid);
        guest.status = statusWord(entry.value(QLatin1String("status")));
        listing.guests.append(guest);
    }
    std::sort(listing.guests.begin(), listing.guests.end(),
              [](const ListedGuest& a, const ListedGuest& b) { return a.vmid < b.vmid; });
    return listing;
}

GuestState readGuestState(const QJsonValue& status)
{
    const QJsonObject object = status.toObject();
    GuestState state;
    const QJsonValue word = object.value(QLatin1String("status"));
    if (word == QJsonValue(QLatin1String("running")))
        state.running = true;
    else if (word == QJsonValue(QLatin1String("stopped")))
        state.running = false;
    state.qmpStatus = jsonShortText(object.value(QLatin1String("qmpstatus")), qmpLimit);
    state.name = jsonShortText(object.value(QLatin1String("name")), stateNameLimit);
    state.uptime = wholeNumber(object.value(QLatin1String("uptime")), 0, longestUptime);
    state.cpus = int(wholeNumber(object.value(QLatin1String("cpus")), 1, mostCpus).value_or(0));
    const QJsonValue maxmem = object.value(QLatin1String("maxmem"));
    if (maxmem.isDouble()) {
        const double bytes = maxmem.toDouble();
        if (std::isfinite(bytes) && bytes > 0 && bytes <= mostBytes)
            state.memoryGiB = std::round(bytes / bytesInGiB * 100) / 100;
    }
    return state;
}

bool namesAnotherGuest(const QJsonValue& data, qint64 vmid)
{
    const QJsonValue named = data.toObject().value(QLatin1String("vmid"));
    if (named.isUndefined())
        return false;
    if (named.isString())
        return named.toString() != QString::number(vmid);
    return wholeNumber(named, lowestGuest, highestGuest) != vmid;
}

bool carriesAGuestNumber(const QJsonValue& data)
{
    return data.isObject() && data.toObject().contains(QLatin1String("vmid"));
}

std::optional<QString> notItsTask(const QJsonValue& data, qint64 vmid, const QString& command,
                                  const QStringList& toldBefore)
{
    const QString upid = data.toString();
    if (!data.isString() || !upid.startsWith(QLatin1String("UPID:")))
        return std::nullopt;
    if (upid.section(QLatin1Char(':'), 6, 6) != QString::number(vmid))
        return QStringLiteral("answered about another guest");
    const QString type = upid.section(QLatin1Char(':'), 5, 5);
    // High availability takes a start as "hastart", a stop and a shut-down as "hastop".
    const bool ofTheCommand = type == QLatin1String("qm") + command || type == QLatin1String("ha") + command
                              || (type == QLatin1String("hastop") && command == QLatin1String("shutdown"));
    if (!ofTheCommand)
        return QStringLiteral("answered with the task of another command (%1)").arg(type.left(40));
    if (toldBefore.contains(upid))
        return QStringLiteral("answered with the task of an earlier command");
    return std::nullopt;
}

const QStringList& driveKeys()
{
    static const QStringList keys = [] {
        QStringList made{QStringLiteral("ide2"), QStringLiteral("ide0"), QStringLiteral("ide1"), QStringLiteral("ide3")};
        for (int i = 0; i <= 5; ++i)
            made.append(QStringLiteral("sata%1").arg(i));
        for (int i = 0; i <= 30; ++i)
            made.append(QStringLiteral("scsi%1").arg(i));
        return made;
    }();
    return keys;
}

const QStringList& cdPlaces()
{
    static const QStringList places = driveKeys().mid(0, 10);
    return places;
}

std::optional<DriveSpec> readDrive(const QJsonValue& value)
{
    const QString text = value.toString();
    if (text.isEmpty() || text.size() > longestDrive)
        return std::nullopt;
    DriveSpec drive;
    bool volumeTaken = false;
    const QStringList pieces = text.split(QLatin1Char(','));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0) {
            if (i > 0)
                return std::nullopt;
            drive.file = piece;
            volumeTaken = true;
            continue;
        }
        const QString key = piece.left(equals);
        const QString setting = piece.mid(equals + 1);
        if (key == QLatin1String("file") && !volumeTaken) {
            drive.file = setting;
            volumeTaken = true;
        } else {
            drive.options.insert(key, setting);
        }
    }
    if (drive.file.isEmpty())
        return std::nullopt;
    return drive;
}

std::optional<CdDrive> cdDrive(const QJsonValue& settings)
{
    const QJsonObject object = settings.toObject();
    std::optional<CdDrive> firstEmpty;
    for (const QString& key : driveKeys()) {
        const auto drive = readDrive(object.value(key));
        if (!drive || drive->options.value(QStringLiteral("media")) != QLatin1String("cdrom"))
            continue;
        if (drive->file != QLatin1String("none"))
            return CdDrive{key, drive->file};
        if (!firstEmpty)
            firstEmpty = CdDrive{key, QStringLiteral("none")};
    }
    return firstEmpty;
}

std::optional<IsoVolume> readIsoVolume(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "\\A([A-Za-z][A-Za-z0-9._-]{0,63}):iso/([A-Za-z0-9_+-][A-Za-z0-9_.+-]{0,199}\\.(?:[iI][sS][oO]|[iI][mM][gG]))\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return IsoVolume{match.captured(1), match.captured(2)};
}

std::optional<MountedMedia> mountedCd(const QJsonValue& settings)
{
    const auto cd = cdDrive(settings);
    if (!cd || cd->medium == QLatin1String("none"))
        return std::nullopt;
    MountedMedia mounted;
    mounted.image = jsonShortText(QJsonValue(cd->medium), mediumLimit);
    if (const auto volume = readIsoVolume(cd->medium)) {
        mounted.name = volume->file;
        mounted.where = volume->storage;
    } else if (cd->medium == QLatin1String("cdrom")) {
        mounted.name = QStringLiteral("the host's own CD drive");
    } else {
        const qsizetype slash = cd->medium.lastIndexOf(QLatin1Char('/'));
        mounted.name = jsonShortText(QJsonValue(cd->medium.mid(slash + 1)), fileNameLimit);
    }
    if (mounted.name.isEmpty() || mounted.image.isEmpty())
        return std::nullopt;
    mounted.drive = QStringLiteral("cd");
    mounted.read_only = true;
    const auto order = bootOrder(settings);
    mounted.first = order && !order->isEmpty() && order->first() == cd->drive;
    return mounted;
}

QString configDigest(const QJsonValue& settings)
{
    static const QRegularExpression form(QStringLiteral("\\A[0-9a-f]{40}\\z"));
    const QJsonValue digest = settings.toObject().value(QLatin1String("digest"));
    if (!digest.isString() || !form.match(digest.toString()).hasMatch())
        return QString();
    return digest.toString();
}

QString machineId(const QJsonValue& settings)
{
    const QJsonValue smbios = settings.toObject().value(QLatin1String("smbios1"));
    if (!smbios.isString() || smbios.toString().size() > longestSmbios)
        return QString();
    static const QRegularExpression uuidItem(QStringLiteral(
        "(?:^|,)uuid=([0-9A-Fa-f]{8}-(?:[0-9A-Fa-f]{4}-){3}[0-9A-Fa-f]{12})(?:,|$)"));
    const QRegularExpressionMatch match = uuidItem.match(smbios.toString());
    if (!match.hasMatch())
        return QString();
    const QString uuid = match.captured(1).toLower();
    QSet<QChar> different;
    for (const QChar c : uuid)
        if (c != QLatin1Char('-'))
            different.insert(c);
    if (different.size() < 4)
        return QString();
    const QByteArray digest = QCryptographicHash::hash(uuid.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("proxmox:") + QString::fromLatin1(digest.left(32));
}

Storages readStorages(const QJsonValue& storages)
{
    Storages read;
    for (const QJsonValue& element : storages.toArray()) {
        const QJsonObject entry = element.toObject();
        const QJsonValue name = entry.value(QLatin1String("storage"));
        if (!name.isString() || !storageNameForm().match(name.toString()).hasMatch()
            || read.usable.contains(name.toString()))
            continue;
        const QJsonValue content = entry.value(QLatin1String("content"));
        if (!content.isString() || !content.toString().split(QLatin1Char(',')).contains(QLatin1String("iso")))
            continue;
        const QJsonValue active = entry.value(QLatin1String("active"));
        if (active == QJsonValue(0) || active == QJsonValue(false)) {
            if (read.notes.size() < mostStorages)
                read.notes.append(QStringLiteral("%1: Proxmox says it is not active").arg(name.toString()));
        } else if (read.usable.size() < mostStorages) {
            read.usable.append(name.toString());
        }
    }
    return read;
}

IsoImages readIsoImages(const QJsonValue& content, const QString& storage, int room)
{
    IsoImages read;
    for (const QJsonValue& element : content.toArray()) {
        const QJsonObject entry = element.toObject();
        const QJsonValue volid = entry.value(QLatin1String("volid"));
        const auto volume = volid.isString() ? readIsoVolume(volid.toString()) : std::nullopt;
        const QJsonValue kind = entry.value(QLatin1String("content"));
        const bool taken = volume && volume->storage == storage
                           && (kind.isUndefined() || kind == QJsonValue(QLatin1String("iso"))) && read.images.size() < room;
        if (!taken) {
            ++read.leftOut;
            continue;
        }
        MediaImage image;
        image.id = volid.toString();
        image.name = volume->file;
        image.where = volume->storage;
        image.size = wholeNumber(entry.value(QLatin1String("size")), 0, mostBytes);
        read.images.append(image);
    }
    return read;
}

} // namespace zorv::core::proxmox
