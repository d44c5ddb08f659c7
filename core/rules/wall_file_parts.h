#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorv::core::exchange {

// One device of a wall file (the file's key names in the comments).
struct Device {
    QString name;        // "name"
    QString address;     // "url"
    QString user;        // "username"
    QString password;    // "password"
    QString kind;        // "kind"
    QString group;       // "group"
    QString tls;         // "tls": "pinned" or "system"
    QString certificatePem; // "cert_pem"
    QByteArray certificate; // the pinned SHA-256
    QString openUrl;     // "open_url"
    bool alerts = true;  // "alerts"
    QString ident;       // "ident"
    bool keepBoth = false; // "keep_both"
    QString machine;     // "machine"
    QString node;
    std::int64_t vmid = 0;
};

// The parts of a wall file that a wall fills.
struct DeviceExport {
    QList<Device> devices;
    QList<int> withoutPassword; // positions of the devices whose kept password came out empty
};

// The wall settings that travel with a wall file.
struct WallPart {
    std::optional<double> pictureSeconds;
    std::optional<bool> checkUpdates;
};

} // namespace zorv::core::exchange
