#pragma once

#include "core/rules/proxmox_rules.h"
#include "core/wall/media_records.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonValue;

// Readers of the "data" of Proxmox VE answers into the program's records. Pure functions: what
// does not fit their rules is left out or read as empty, and none of them fails.
namespace zorv::core::proxmox {

// One virtual machine of a cluster's guest listing.
struct ListedGuest {
    qint64 vmid = 0;
    QString node;
    QString name;   // "VM <vmid>" when Proxmox gives none
    QString status; // "running", "stopped", "paused" or empty

    friend bool operator==(const ListedGuest&, const ListedGuest&) = default;
};

struct Listing {
    QList<ListedGuest> guests; // at most 2000, by vmid
    int containers = 0;        // never offered, only counted
};

// A guest's current status.
struct GuestState {
    std::optional<bool> running; // absent unless "running" or "stopped"
    QString qmpStatus;
    QString name;
    std::optional<qint64> uptime; // seconds
    int cpus = 0;                 // 0 when not given
    std::optional<double> memoryGiB;
};

// One drive line of a guest's settings.
struct DriveSpec {
    QString file; // a volume id, "none", "cdrom" or a path
    QMap<QString, QString> options;
};

struct CdDrive {
    QString drive;  // its settings key, such as "ide2"
    QString medium; // its volume, "none" when empty
};

struct IsoVolume {
    QString storage;
    QString file; // under the storage's "iso/" folder
};

struct Storages {
    QStringList usable; // storages holding ISO images that are active
    QStringList notes;  // one per inactive ISO storage
};

struct IsoImages {
    QList<MediaImage> images;
    int leftOut = 0;
};

Listing readListing(const QJsonValue& resources);
QString statusWord(const QJsonValue& value);
GuestState readGuestState(const QJsonValue& status);
// Whether an answer about one guest names a guest other than vmid: its "vmid" (status/current
// carries it) is present and not that number. An answer naming no guest names no other.
bool namesAnotherGuest(const QJsonValue& data, qint64 vmid);
// Whether the data carries a guest number at all ("vmid"): a guest's status does, its settings
// never do.
bool carriesAGuestNumber(const QJsonValue& data);
// Why a power command's answer is not its own task, nothing when it is: its task id ("UPID:")
// must name the guest (vmid) and the command ("start", "shutdown", "stop", "reset"; high
// availability's "hastart" and "hastop" too) and be none of the ids the guest was told before.
// An answer that is no task id at all is nothing here: it is refused as that.
std::optional<QString> notItsTask(const QJsonValue& data, qint64 vmid, const QString& command,
                                  const QStringList& toldBefore);

// The 41 settings keys that may hold a CD, in the order they are searched.
const QStringList& driveKeys();
// The first ten of them: where a CD-ROM drive may be added.
const QStringList& cdPlaces();

std::optional<DriveSpec> readDrive(const QJsonValue& value);
std::optional<CdDrive> cdDrive(const QJsonValue& settings);
std::optional<IsoVolume> readIsoVolume(const QString& text);
std::optional<MountedMedia> mountedCd(const QJsonValue& settings);
// The settings' "digest" (40 lower-case hexadecimal digits), else empty.
QString configDigest(const QJsonValue& settings);
// "proxmox:" and 32 hexadecimal digits of the SMBIOS UUID's SHA-256; empty for none or a placeholder.
QString machineId(const QJsonValue& settings);
Storages readStorages(const QJsonValue& storages);
IsoImages readIsoImages(const QJsonValue& content, const QString& storage, int room);

} // namespace zorv::core::proxmox
