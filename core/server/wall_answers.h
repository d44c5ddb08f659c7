#pragma once

#include "base/result.h"
#include "core/wall/wall_records.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QJsonValue;

namespace zorv::core {

// Readers of a Zorv server's wall, its statuses and its pictures. Pure; any thread. A reader
// takes an answer whole or not at all: a record without its id, or a list over its limit,
// fails the answer, while a single value of the wrong kind takes its default.

// The most machines a wall or a status answer may list.
inline constexpr int wallLimit = 2000;

base::Result<Wall> wallOf(const QByteArray& body);
base::Result<QHash<QString, Status>> statusesOf(const QByteArray& body);
// One machine's status object; never fails.
Status statusOf(const QJsonObject& object);
ServerFacts serverFactsOf(const QJsonObject& object);
// The object's "can": none when absent; in force and empty when it breaks a rule.
std::optional<QStringList> canListOf(const QJsonObject& object);

// A picture answer: its body and the headers Content-Type and X-KVM-Signal.
base::Result<Snapshot> snapshotOf(const QByteArray& body, const QByteArray& type, const QByteArray& signal);
// The headers X-KVM-Still and X-KVM-Age.
void stillOf(Snapshot& snapshot, const QByteArray& still, const QByteArray& age);

// An http or https address with a host and without user information, of at most 2000
// characters; else an empty URL.
QUrl openUrlOf(const QString& text);

// The mounted image object of a status, a media list or a media change.
std::optional<MountedMedia> mountedMediaOf(const QJsonValue& value);
// A string of at most 300 units, unchanged; else empty.
QString imageIdOf(const QJsonValue& value);
// A string made one line of at most `limit` units; else empty (numbers too).
QString shortTextOf(const QJsonValue& value, int limit);

} // namespace zorv::core
