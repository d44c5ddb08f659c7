#pragma once

#include <QList>
#include <QString>

class QJsonArray;
class QJsonValue;

namespace zorv::core {

// A single machine of any wall: the wall source's key and the machine's id there.
struct MachineRef {
    QString scope;   // "pc" or "server-" and 64 lower-case hex digits
    QString machine; // 1 to 512 characters, not "@source"

    friend bool operator==(const MachineRef&, const MachineRef&) = default;
};

// The picture scale chosen for one machine.
struct PictureScale {
    QString scope;
    QString machine;
    QString scale; // "50", "75", "100", "125", "140" or "200"

    friend bool operator==(const PictureScale&, const PictureScale&) = default;
};

inline constexpr int favoritesHeld = 32;
inline constexpr int recentMachinesHeld = 10;
inline constexpr int pictureScalesHeld = 200;

// Only the first `limit` elements are looked at; bad and repeated entries are left out.
QList<MachineRef> readMachineRefs(const QJsonValue& value, int limit);
// The first `count` references.
QJsonArray machineRefsJson(const QList<MachineRef>& refs, int count);

// The first 200 elements are looked at; a machine's first entry wins.
QList<PictureScale> readPictureScales(const QJsonValue& value);
// The first 200 entries.
QJsonArray pictureScalesJson(const QList<PictureScale>& scales);

} // namespace zorv::core
