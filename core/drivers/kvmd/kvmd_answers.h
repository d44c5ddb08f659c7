#pragma once

#include "core/json/json_short_text.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QByteArray;
class QJsonValue;
class QLatin1String;
class QSize;
class QStringView;

namespace zorv::core {

struct KvmPort;
struct Status;
struct WakeTarget;

// Readers of device answers that every driver shares. Free functions without state, safe on
// any thread: what they cannot use they treat as absent, and none of them fails.

// The member at the path of keys: null once a step meets something other than an object,
// undefined when the last object lacks the key; the value itself for an empty path.
QJsonValue jsonAt(const QJsonValue& value, std::initializer_list<QLatin1String> keys);

// Sides from 1 to 16384 and at most 40000000 pixels: a picture the program will show.
bool isShowablePictureSize(const QSize& size);

// Some comma-separated part of a key combination is exactly "Power".
bool keysHoldPower(QStringView combination);

// Answer bytes in kvmd's envelope: at most 2 MiB, an object with "ok" and an object "result".
bool kvmdResult(const QByteArray& answer);

using KvmdPorts = std::pair<QList<KvmPort>, int>; // the ports and the active port's index

// The "model" and "version" members as display texts of at most 40 units.
std::pair<QString, QString> kvmdModelAndVersion(const QJsonObject& object);
// The model and version a plain PiKVM tells in its "/api/info" result: "PiKVM" and the first
// of "model", "base" and "board" of "system" "platform" (older kvmd: "hw" "platform"), and
// "system" "kvmd" "version"; display texts of at most 40 units, empty where it does not say.
std::pair<QString, QString> kvmdInfoModelAndVersion(const QJsonObject& info);
// The streamer's source width, when it is a whole number from 1 to 100000.
std::optional<int> kvmdStreamWidth(const QJsonObject& streamer);
// The KVM switch behind the device: its ports and the active one; nothing when it shows none.
std::optional<KvmdPorts> kvmdPorts(const QJsonObject& switchResult);
// The computers the device can wake on the LAN, at most 200, each with a valid MAC address.
QList<WakeTarget> kvmdWakeTargets(const QJsonObject& wolList);

namespace kvmd {

// The answers of one look at a kvmd device ("result" objects of its answers).
struct Looked {
    QJsonObject streamer;              // "/api/streamer"
    std::optional<QJsonObject> info;   // "/api/info"; none when that request failed
    std::optional<QJsonObject> hid;    // "/api/hid"; none when it failed
    std::optional<QJsonObject> atx;    // "/api/atx", or the state last heard on the event line
    QString model;                     // at most 40 units; empty when unknown
    QString version;                   // at most 40 units; empty when unknown
    std::optional<KvmdPorts> ports;    // none when the device shows no switch
};

// The power board's state (an "/api/atx" result or the same state heard on the event line):
// whether the board is there, and whether the machine is on as far as its lights tell.
bool boardEnabled(const QJsonObject& state);
std::optional<bool> boardPower(const QJsonObject& state);

} // namespace kvmd

// The status that one look's answers show, before what the device object remembers is added.
Status kvmdLookStatus(const kvmd::Looked& looked);

} // namespace zorv::core
