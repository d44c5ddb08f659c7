#include "core/server/file_answers.h"

#include "core/server/server_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace zorv::core {

namespace {

constexpr qsizetype devicesHeld = 2000;
constexpr qsizetype actionsHeld = 500;
constexpr qsizetype kindsLooked = 8;
constexpr qsizetype leftOutLooked = 200;

// The object of a JSON document of at most wallFileLimit bytes; empty for anything else.
QJsonObject fileObject(const QByteArray& bytes)
{
    if (bytes.size() > wallFileLimit)
        return {};
    return QJsonDocument::fromJson(bytes).object();
}

bool arrayOrNull(const QJsonValue& value)
{
    return value.isArray() || value.isNull();
}

bool objectOrNull(const QJsonValue& value)
{
    return value.isObject() || value.isNull();
}

base::Result<QList<FileContents::Device>> devicesFrom(const QJsonArray& list)
{
    if (list.size() > devicesHeld)
        return base::Error("too_large", "The file lists more machines than this program shows.");
    QList<FileContents::Device> devices;
    devices.reserve(list.size());
    for (const QJsonValue& entry : list) {
        const QJsonObject one = entry.toObject();
        FileContents::Device device;
        device.name = jsonText(one.value(u"name"));
        device.host = jsonText(one.value(u"host"));
        if (device.name.isEmpty() || device.host.isEmpty())
            return badAnswer();
        device.group = jsonText(one.value(u"group"));
        device.password = one.value(u"password").toBool();
        device.tls = jsonText(one.value(u"tls"));
        device.openUrl = one.value(u"open_url").toString().left(2000);
        device.isNew = one.value(u"new").toBool();
        device.sameAs = jsonText(one.value(u"same_as"));
        devices.append(device);
    }
    return devices;
}

base::Result<QList<FileContents::SavedEntry>> actionsFrom(const QJsonArray& list)
{
    if (list.size() > actionsHeld)
        return base::Error("too_large", "The file lists more saved actions than this program shows.");
    QList<FileContents::SavedEntry> actions;
    actions.reserve(list.size());
    for (const QJsonValue& entry : list) {
        const QJsonObject one = entry.toObject();
        FileContents::SavedEntry action;
        action.name = jsonText(one.value(u"name"));
        const QString kind = jsonText(one.value(u"kind"));
        const QString text = one.value(u"text").toString();
        if (action.name.isEmpty() || (kind != u"keys" && kind != u"text") || text.size() > 4000)
            return badAnswer();
        action.isText = kind == u"text";
        if (action.isText) {
            action.text = text;
            action.enter = one.value(u"enter").toBool();
        } else {
            action.keys = jsonText(one.value(u"keys"));
        }
        action.danger = one.value(u"danger").toBool();
        action.isNew = one.value(u"new").toBool();
        actions.append(action);
    }
    return actions;
}

FileContents::Alerts alertsFrom(const QJsonObject& object)
{
    FileContents::Alerts alerts;
    alerts.enabled = object.value(u"enabled").toBool();
    alerts.address = object.value(u"address").toBool();
    alerts.host = jsonText(object.value(u"host"));
    const QJsonArray kinds = object.value(u"kinds").toArray();
    for (qsizetype i = 0; i < kinds.size() && i < kindsLooked; ++i) {
        const QString kind = jsonText(kinds[i]);
        if (!kind.isEmpty())
            alerts.kinds.append(kind);
    }
    return alerts;
}

std::optional<FileContents::WallSettings> wallFrom(const QJsonObject& object)
{
    FileContents::WallSettings wall;
    const QJsonValue interval = object.value(u"interval");
    if (interval.isDouble() && interval.toDouble() > 0 && interval.toDouble() <= 3600)
        wall.interval = interval.toDouble();
    const QJsonValue check = object.value(u"update_check");
    if (check.isBool())
        wall.updateCheck = check.toBool();
    if (!wall.interval && !wall.updateCheck)
        return std::nullopt;
    return wall;
}

} // namespace

base::Result<WallFile> wallFileFrom(const QByteArray& body, const QByteArray& notOpened)
{
    const QJsonObject object = fileObject(body);
    if (object.value(u"format") != QJsonValue(QStringLiteral("zorv-export")))
        return badAnswer();
    WallFile file;
    file.bytes = body;
    file.sealed = object.contains(u"sealed");
    bool read = false;
    const int count = notOpened.left(12).trimmed().toInt(&read);
    file.notOpened = read && count > 0 ? count : 0;
    return file;
}

base::Result<FileContents> fileContentsFrom(const QByteArray& body)
{
    base::Result<QJsonObject> answer = jsonAnswer(body, wallFileLimit);
    if (!answer)
        return answer.takeError();
    const QJsonObject& object = *answer;
    const QJsonValue devices = object.value(u"devices");
    const QJsonValue actions = object.value(u"actions");
    const QJsonValue alerts = object.value(u"alerts");
    const QJsonValue wall = object.value(u"wall");
    const QJsonValue leftOut = object.value(u"left_out");
    if (!object.value(u"encrypted").isBool() || !arrayOrNull(devices) || !arrayOrNull(actions)
        || !objectOrNull(alerts) || !objectOrNull(wall) || !leftOut.isArray())
        return badAnswer();

    FileContents contents;
    contents.encrypted = object.value(u"encrypted").toBool();
    contents.secrets = object.value(u"secrets").toBool();
    const QJsonValue made = object.value(u"made");
    if (made.isDouble() && made.toDouble() > 0 && made.toDouble() < 4e12)
        contents.made = qint64(std::trunc(made.toDouble()));
    contents.program = jsonText(object.value(u"program"));
    if (devices.isArray()) {
        base::Result<QList<FileContents::Device>> list = devicesFrom(devices.toArray());
        if (!list)
            return list.takeError();
        contents.devices = std::move(*list);
    }
    if (actions.isArray()) {
        base::Result<QList<FileContents::SavedEntry>> list = actionsFrom(actions.toArray());
        if (!list)
            return list.takeError();
        contents.actions = std::move(*list);
    }
    if (alerts.isObject())
        contents.alerts = alertsFrom(alerts.toObject());
    if (wall.isObject())
        contents.wall = wallFrom(wall.toObject());
    const QJsonArray left = leftOut.toArray();
    for (qsizetype i = 0; i < left.size() && i < leftOutLooked; ++i) {
        const QString line = left[i].toString().left(300);
        if (!line.isEmpty())
            contents.leftOut.append(line);
    }
    return contents;
}

base::Result<Taken> takenFrom(const QByteArray& body)
{
    base::Result<QJsonObject> answer = jsonAnswer(body, answerLimit);
    if (!answer)
        return answer.takeError();
    const QJsonValue devices = answer->value(u"devices");
    const QJsonValue actions = answer->value(u"actions");
    const QJsonValue alerts = answer->value(u"alerts");
    const QJsonValue wall = answer->value(u"wall");
    if (!devices.isDouble() || !actions.isDouble() || !alerts.isBool() || !wall.isBool())
        return badAnswer();
    const auto within = [](double number, double most) {
        return number >= 0 && number <= most ? int(std::trunc(number)) : 0;
    };
    Taken taken;
    taken.devices = within(devices.toDouble(), 2000);
    taken.actions = within(actions.toDouble(), 500);
    taken.alerts = alerts.toBool();
    taken.wall = wall.toBool();
    return taken;
}

bool isSealedFile(const QByteArray& file)
{
    return fileObject(file).contains(u"sealed");
}

QStringList wallFileParts()
{
    return {QStringLiteral("devices"), QStringLiteral("actions"), QStringLiteral("alerts"), QStringLiteral("wall")};
}

} // namespace zorv::core
