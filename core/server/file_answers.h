#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorv::core {

// A server's wall written to a wall file, as the server sent it back.
struct WallFile {
    QByteArray bytes;   // the file exactly as sent
    bool sealed = false; // the file's object has a member "sealed"
    int notOpened = 0;  // saved passwords or texts the server could not open and left out

    friend bool operator==(const WallFile&, const WallFile&) = default;
};

// What the server read in a wall file, without taking anything in.
struct FileContents {
    struct Device {
        QString name; // never empty
        QString host; // never empty
        QString group;
        bool password = false; // the file holds a password for it
        QString tls;           // the certificate setting as the file names it ("insecure": unchecked)
        QString openUrl;       // at most 2000 characters
        bool isNew = false;    // not on the server's wall yet
        QString sameAs;        // the machine it is the same device as; empty when none

        friend bool operator==(const Device&, const Device&) = default;
    };
    struct SavedEntry {
        QString name; // never empty
        bool isText = false;
        QString keys; // empty for a text
        QString text; // at most 4000 characters; empty for keys
        bool enter = false;
        bool danger = false;
        bool isNew = false;

        friend bool operator==(const SavedEntry&, const SavedEntry&) = default;
    };
    struct Alerts {
        bool enabled = false;
        bool address = false; // the file holds an address that alerts are sent to
        QString host;
        QStringList kinds; // at most 8, none empty

        friend bool operator==(const Alerts&, const Alerts&) = default;
    };
    struct WallSettings {
        std::optional<double> interval; // seconds, above 0 and at most 3600
        std::optional<bool> updateCheck;

        friend bool operator==(const WallSettings&, const WallSettings&) = default;
    };

    bool encrypted = false;
    bool secrets = false; // passwords or saved texts, readable by anyone unless encrypted
    qint64 made = 0;      // seconds since 1970 (UTC); 0 when not given
    QString program;
    std::optional<QList<Device>> devices;   // at most 2000
    std::optional<QList<SavedEntry>> actions; // at most 500
    std::optional<Alerts> alerts;
    std::optional<WallSettings> wall;
    QStringList leftOut; // at most 200, none empty

    friend bool operator==(const FileContents&, const FileContents&) = default;
};

// What the server took into its wall.
struct Taken {
    int devices = 0; // 0 to 2000
    int actions = 0; // 0 to 500
    bool alerts = false;
    bool wall = false;

    friend bool operator==(const Taken&, const Taken&) = default;
};

// The largest wall file that travels either way, and the largest answer about one.
inline constexpr qint64 wallFileLimit = 8000000;

// Readers of the wall-file answers. Pure; any thread.

// The export's answer with its header "X-ZORV-Not-Opened": a file of the format "zorv-export".
base::Result<WallFile> wallFileFrom(const QByteArray& body, const QByteArray& notOpened);
base::Result<FileContents> fileContentsFrom(const QByteArray& body);
base::Result<Taken> takenFrom(const QByteArray& body);

// Whether a chosen file is sealed and needs a passphrase; false for anything that is no JSON
// object of at most wallFileLimit bytes.
bool isSealedFile(const QByteArray& file);
// The parts a wall file can hold, in their order.
QStringList wallFileParts();

} // namespace zorv::core
