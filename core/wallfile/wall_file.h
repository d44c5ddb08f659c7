#pragma once

// A wall file: one JSON object with the format word "zorv-export" and version 1 that carries
// chosen parts of a wall (devices, saved actions, alert settings, wall settings), plain or
// sealed under a passphrase with scrypt and AES-256-GCM.

#include "base/result.h"
#include "base/wiped_bytes.h"
#include "core/json/json_value.h"
#include "core/secrets/scrypt.h"
#include "core/secrets/secret_key.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace zorv::core::exchange {

// The limits of a file. A whole file in bytes and in characters; a plain file, and the content
// opened from a sealed one, in characters; the writer's rooms for the content and the outer text.
inline constexpr qsizetype mostFileBytes = 21349716;
inline constexpr qsizetype mostFileCharacters = 5337429;
inline constexpr qsizetype mostContentCharacters = 4000000;
inline constexpr qsizetype mostDevices = 2000;
inline constexpr qsizetype mostActions = 500;

// One device of the "devices" section.
struct DeviceEntry {
    QString name;
    QString address;            // http://, https://, vnc:// or vncs:// and the authority
    QString username = QStringLiteral("admin");
    QString password;
    QString kind;               // "kvmd", "jetkvm", "redfish", "vnc" or "proxmox"
    QString group;
    QString tls = QStringLiteral("pinned");
    QString certificatePem;     // normal PEM form, or empty
    QByteArray fingerprint;     // SHA-256 of the certificate's DER bytes, or empty
    QString consoleLink;
    bool alerts = true;
    QString ident;
    QString machine;
    bool keepBoth = false;
    QString node;               // a Proxmox guest's node
    std::int64_t guest = 0;     // a Proxmox guest's number
    std::int64_t position = 0;  // place in the file's list from 1; 0 when not read from a file

    // The password's units are zeroed when the last copy of them ends.
    DeviceEntry() = default;
    DeviceEntry(const DeviceEntry&) = default;
    DeviceEntry(DeviceEntry&&) noexcept = default;
    DeviceEntry& operator=(const DeviceEntry&) = default;
    DeviceEntry& operator=(DeviceEntry&&) noexcept = default;
    ~DeviceEntry();
};

struct ActionEntry {
    QString name;
    bool isText = false;
    QString keys;
    QString text;
    bool enter = false;
    bool danger = false;

    // The text's units are zeroed when the last copy of them ends.
    ~ActionEntry();
};

struct AlertSettings {
    bool enabled = false;
    QString format = QStringLiteral("auto");
    bool offline = true;
    bool no_signal = true;
    bool problem = true;
    bool recovered = true;
    QString webhook;

    // The webhook's units are zeroed when the last copy of them ends.
    ~AlertSettings();
};

struct WallSettings {
    std::optional<double> interval;
    std::optional<bool> update_check;
};

// The parts of a wall as a file carries them.
struct Content {
    std::optional<std::vector<DeviceEntry>> devices;
    std::optional<std::vector<ActionEntry>> actions;
    std::optional<AlertSettings> alerts;
    std::optional<WallSettings> wall;
    QStringList messages;   // on reading: sentences about entries left out, in order
    bool sealed = false;    // on reading: the file was sealed
    double made = 0;        // seconds since 1970-01-01 UTC; 0 when unknown
    QString program;
};

// A written file and the notes about entries that a reader elsewhere may treat otherwise.
struct Written {
    QByteArray bytes;
    QStringList notes;
};

// The first entry a reading left out, for the writer's read-back.
struct Problem {
    int section = 0;        // 0 none, 1 devices, 2 saved actions, 3 alerts, 4 wall
    qsizetype index = 0;    // within what was written
    QString reason;
    bool serverMayTake = false;
};

struct Head {
    json::Value object;
    bool sealed = false;
};

struct SealedBytes {
    QByteArray nonce;       // 12 bytes
    QByteArray data;        // 16 to 5,337,429 bytes: cipher text and tag
};

struct Lock {
    scrypt::Cost cost;
    QByteArray salt;
    SealedBytes key;
};

// Makes the passphrase key from (passphrase bytes, salt, cost, stop).
using KeyMaker = std::function<base::Result<SecretKey>(QByteArrayView, QByteArrayView, const scrypt::Cost&,
                                                       std::stop_token)>;

// The key-making function of wall files: scrypt into 32 bytes, its block from the system.
KeyMaker systemDerive();

// True when the content holds something that travels sealed only: a password, the text of a
// saved action or the webhook.
bool holdsSecrets(const Content& content);

// Whether a cost lies inside the reader's bounds.
bool isReadableCost(const scrypt::Cost& cost);

// --- Reading ---

// Whether the file is sealed, or the Error of readHead.
base::Result<bool> checkHead(QByteArrayView file);
base::Result<Head> readHead(QByteArrayView file);
base::Result<Content> open(QByteArrayView file, QByteArrayView passphrase, bool given, const KeyMaker& derive,
                           std::stop_token stop);
// open with the buffer's bytes; an absent buffer is a passphrase not given.
base::Result<Content> openOnThread(QByteArrayView file, const std::optional<base::WipedBytes>& passphrase,
                                   const KeyMaker& derive, std::stop_token stop);
base::Result<json::Value> unseal(const json::Value& head, QByteArrayView passphrase, bool given,
                                 const KeyMaker& derive, std::stop_token stop);
std::optional<Lock> readLock(const json::Value* lock);
std::optional<SealedBytes> readSealedBytes(const json::Value* value);
Content readContent(const json::Value& object, bool sealed, Problem* problem);
std::vector<ActionEntry> readActions(const json::Value& value, QStringList& messages, Problem* problem);
std::optional<AlertSettings> readAlerts(const json::Value& value, QStringList& messages, Problem* problem);
std::optional<WallSettings> readWall(const json::Value& value, QStringList& messages, Problem* problem);
// Checking mode when a Problem is handed in, reading mode otherwise.
std::vector<DeviceEntry> readDevices(const json::Value& value, QStringList& messages, Problem* problem);
// The text after the address's first "://", cut to 80 characters.
QString defaultName(const QString& address);

// --- Writing ---

struct Sealing {
    scrypt::Cost cost;
    KeyMaker derive;
};

// A plain file for an empty passphrase, a sealed one otherwise; an absent passphrase is
// refused as "invalid".
base::Result<Written> writeSealed(Content content, const std::optional<base::WipedBytes>& passphrase,
                                  const Sealing& sealing, std::stop_token stop);
// Nothing when the text may be a passphrase, else "invalid" with why.
std::optional<base::Error> checkPassphrase(QStringView text);
QStringList notesOf(const Content& content);

} // namespace zorv::core::exchange
