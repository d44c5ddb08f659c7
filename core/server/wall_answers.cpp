#include "core/server/wall_answers.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/json/json_numbers.h"
#include "core/server/server_answers.h"
#include "core/wall/picture_rules.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorv::core {

namespace {

base::Error tooManyMachines()
{
    return base::Error("too_large", "The server lists more machines than this program shows.");
}

std::optional<bool> boolIn(const QJsonValue& value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

// A number from 1 to 100000 with its fraction dropped; 0 for anything else.
int sideOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double side = value.toDouble();
    return side >= 1 && side <= 100000 ? int(side) : 0;
}

Machine machineOf(const QJsonObject& device)
{
    Machine machine;
    machine.id = jsonText(device.value(u"id"));
    machine.name = jsonText(device.value(u"name"));
    machine.host = jsonText(device.value(u"host"));
    machine.kind = jsonText(device.value(u"kind"));
    machine.group = jsonText(device.value(u"group"));
    machine.picture = device.value(u"picture").toBool(true);
    machine.open_url = openUrlOf(device.value(u"open_url").toString());
    // The server's machines are its own: whether it speaks to them encrypted is not said.
    machine.in_the_clear.reset();
    const QJsonValue view = device.value(u"amt_view");
    if (machine.kind == u"amt" && view.isString()) {
        const QString text = jsonText(view);
        machine.view = isPictureView(text) ? text : QStringLiteral("stills");
    }
    machine.can = canListOf(device);
    return machine;
}

} // namespace

base::Result<Wall> wallOf(const QByteArray& body)
{
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    const QJsonValue devices = object->value(u"devices");
    if (!devices.isArray())
        return badAnswer();
    const QJsonArray list = devices.toArray();
    if (list.size() > wallLimit)
        return tooManyMachines();
    Wall wall;
    const QJsonValue interval = object->value(u"interval");
    wall.picture_interval = std::clamp(interval.isDouble() ? interval.toDouble() : 1.0, 0.25, 60.0);
    if (std::isnan(wall.picture_interval))
        wall.picture_interval = 1.0;
    wall.live = wholeNumberIn(object->value(u"live"), std::numeric_limits<int>::min(),
                              std::numeric_limits<int>::max()).value_or(0);
    QSet<QString> ids;
    wall.machines.reserve(list.size());
    for (const QJsonValue& device : list) {
        Machine machine = machineOf(device.toObject());
        // Every view keys its machines by id: a wall that names one id twice cannot be shown.
        if (machine.id.isEmpty() || ids.contains(machine.id))
            return badAnswer();
        ids.insert(machine.id);
        wall.machines.append(std::move(machine));
    }
    return wall;
}

base::Result<QHash<QString, Status>> statusesOf(const QByteArray& body)
{
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    if (object->size() > wallLimit)
        return tooManyMachines();
    QHash<QString, Status> statuses;
    for (auto member = object->begin(); member != object->end(); ++member) {
        if (!member.value().isObject())
            return badAnswer();
        statuses.insert(member.key().left(300), statusOf(member.value().toObject()));
    }
    return statuses;
}

std::optional<QStringList> canListOf(const QJsonObject& object)
{
    if (!object.contains(u"can"))
        return std::nullopt;
    const QJsonValue can = object.value(u"can");
    if (!can.isArray() || can.toArray().size() > 64)
        return QStringList();
    QStringList words;
    for (const QJsonValue& entry : can.toArray()) {
        const QString word = entry.toString();
        if (!entry.isString() || word.isEmpty() || word.size() > 64)
            return QStringList();
        if (!words.contains(word))
            words.append(word);
    }
    return words;
}

ServerFacts serverFactsOf(const QJsonObject& object)
{
    ServerFacts facts;
    facts.health = jsonText(object.value(u"health"));
    facts.locator = boolIn(object.value(u"locator"));
    for (const QJsonValue& fan : object.value(u"fans").toArray()) {
        ++facts.fans;
        const QJsonObject one = fan.toObject();
        if (one.value(u"reading").toDouble(0) > 0)
            ++facts.fans_turning;
        if (one.value(u"ok") == QJsonValue(false))
            ++facts.fans_failed;
    }
    facts.processor = jsonText(object.value(u"processor"));
    const QJsonValue processors = object.value(u"processors");
    if (processors.isDouble() && processors.toDouble() >= 0 && processors.toDouble() <= 1024)
        facts.processors = int(processors.toDouble());
    if (object.value(u"memory_gib").isDouble())
        facts.memory_gib = object.value(u"memory_gib").toDouble();
    facts.no_screen = jsonText(object.value(u"no_screen"));
    const QString view = jsonText(object.value(u"amt").toObject().value(u"view"));
    if (isPictureView(view))
        facts.view = view;
    return facts;
}

Status statusOf(const QJsonObject& object)
{
    Status status;
    status.can = canListOf(object);
    const QString state = jsonText(object.value(u"state"));
    if (!state.isEmpty())
        status.state = state;
    const QJsonObject error = object.value(u"error").toObject();
    if (!error.isEmpty())
        status.error = {jsonText(error.value(u"code")), jsonText(error.value(u"message"))};
    const QJsonValue seen = object.value(u"last_seen_ago");
    if (seen.isDouble() && seen.toDouble() >= 0 && seen.toDouble() < 4000000000.0)
        status.last_seen_ago = std::int32_t(std::min(seen.toDouble(), 2147483647.0));
    status.picture = object.value(u"picture").toBool(true);
    status.screen = object.value(u"screen").toBool(false);

    const QJsonObject video = object.value(u"video").toObject();
    status.video.signal = boolIn(video.value(u"signal"));
    status.video.width = sideOf(video.value(u"width"));
    status.video.height = sideOf(video.value(u"height"));

    const QJsonObject atx = object.value(u"atx").toObject();
    status.atx.enabled = atx.value(u"enabled").toBool(false);
    status.atx.power = boolIn(atx.value(u"power"));
    const QJsonObject note = atx.value(u"note").toObject();
    if (status.atx.enabled && !note.isEmpty()) {
        const QJsonValue code = note.value(u"code");
        const QJsonValue message = note.value(u"message");
        const QString codeText = code.isString() ? jsonShortText(code, 64) : QString();
        const QString messageText = message.isString() ? jsonShortText(message, 400) : QString();
        if (!codeText.isEmpty() && !messageText.isEmpty())
            status.atx.note = {codeText, messageText};
    }

    status.usb.keyboard = boolIn(object.value(u"usb").toObject().value(u"keyboard"));
    const QJsonValue temp = object.value(u"health").toObject().value(u"temp");
    if (temp.isDouble())
        status.health.temp = temp.toDouble();
    const QJsonObject about = object.value(u"about").toObject();
    status.about.model = jsonText(about.value(u"model"));
    status.about.version = jsonText(about.value(u"version"));
    status.console = object.value(u"console").toBool(false);

    const QJsonObject ports = object.value(u"ports").toObject();
    const QJsonArray list = ports.value(u"list").toArray();
    if (list.size() >= 2 && list.size() <= 64) {
        for (const QJsonValue& entry : list) {
            const QJsonObject port = entry.toObject();
            KvmPort read;
            read.name = jsonText(port.value(u"name"));
            if (port.value(u"signal") == QJsonValue(false))
                read.signal = false;
            status.ports.list.append(read);
        }
        const int active = wholeNumberIn(ports.value(u"active"), std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max()).value_or(-1);
        status.ports.active = active >= 0 && active < status.ports.list.size() ? active : -1;
    }

    if (object.value(u"server").isObject())
        status.server = serverFactsOf(object.value(u"server").toObject());
    if (object.value(u"fingerbot").isObject()) {
        const QJsonObject bot = object.value(u"fingerbot").toObject();
        FingerbotFacts facts;
        const QJsonValue battery = bot.value(u"battery");
        if (battery.isDouble() && battery.toDouble() >= 0 && battery.toDouble() <= 100) {
            facts.battery = int(std::round(battery.toDouble()));
            facts.low = bot.value(u"low").toBool(false);
        }
        status.fingerbot = facts;
    }
    status.media = mountedMediaOf(object.value(u"media"));
    return status;
}

base::Result<Snapshot> snapshotOf(const QByteArray& body, const QByteArray& type, const QByteArray& signal)
{
    const qsizetype cut = type.indexOf(';');
    const QByteArray kind = (cut < 0 ? type : type.left(cut)).trimmed().toLower();
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const bool known = kind == "image/jpeg" || kind == "image/png";
    const bool signed_ = body.startsWith("\xff\xd8") || body.startsWith(png);
    if (!known || !signed_)
        return badAnswer();
    Snapshot snapshot;
    snapshot.picture = body;
    snapshot.signal = signal != "0";
    return snapshot;
}

void stillOf(Snapshot& snapshot, const QByteArray& still, const QByteArray& age)
{
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,9}\\z"));
    snapshot.still = still.trimmed() == "1";
    snapshot.age.reset();
    if (!snapshot.still)
        return;
    const QString text = QString::fromLatin1(age.trimmed());
    if (digits.match(text).hasMatch())
        snapshot.age = text.toInt();
}

QUrl openUrlOf(const QString& text)
{
    if (text.isEmpty() || text.size() > 2000)
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")
        || url.host(QUrl::FullyDecoded).isEmpty() || !url.userInfo().isEmpty())
        return {};
    return url;
}

QString imageIdOf(const QJsonValue& value)
{
    return value.isString() && value.toString().size() <= 300 ? value.toString() : QString();
}

QString shortTextOf(const QJsonValue& value, int limit)
{
    return value.isString() ? jsonShortText(value, limit) : QString();
}

std::optional<MountedMedia> mountedMediaOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    MountedMedia media;
    media.name = shortTextOf(object.value(u"name"), 200);
    if (media.name.isEmpty())
        return std::nullopt;
    media.drive = shortTextOf(object.value(u"drive"), 16);
    media.image = imageIdOf(object.value(u"image"));
    media.where = shortTextOf(object.value(u"where"), 200);
    media.read_only = object.value(u"read_only") == QJsonValue(true);
    media.first = boolIn(object.value(u"first"));
    media.by = shortTextOf(object.value(u"by"), 80);
    const QJsonValue at = object.value(u"at");
    if (at.isDouble() && at.toDouble() >= 0 && at.toDouble() < 100000000000.0)
        media.at = std::int64_t(at.toDouble());
    media.sha256 = shortTextOf(object.value(u"sha256"), 64);
    return media;
}

} // namespace zorv::core
