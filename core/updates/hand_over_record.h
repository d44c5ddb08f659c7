#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zorv::core {

// The record the program leaves beside its settings when it hands a package to the setup
// program: the version it updates to, the setup program's process and its start time, the
// processor word of the package and the name of its temporary folder.
struct HandOverRecord {
    QString to;                     // a release version
    qint64 process = 0;             // 1 to 4294967295
    quint64 created = 0;            // the process's start time as the system tells it
    std::optional<QString> machine; // "x64" or "arm64"; none when the record does not say
    QString temporary;              // the "temp" folder's name, not checked
};

// The longest record read; bytes beyond it are not read.
inline constexpr qint64 handOverRecordLimit = 4096;

// The record in a hand-over file's bytes, or none when one of its members is missing or broken.
std::optional<HandOverRecord> handOverRecordOf(const QByteArray& bytes);

} // namespace zorv::core
