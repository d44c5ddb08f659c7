// kvmd's drive state: picking and merging it, whether the drive may be used, the answers to
// drive changes and the names of images.
#include "core/drivers/kvmd/kvmd_msd.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/json/json_numbers.h"
#include "core/wall/media_words.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace zorv::core::kvmd {

namespace {

constexpr qsizetype longestEvent = 262144;
constexpr qsizetype longestAnswer = 2097152;
constexpr std::int64_t mostWritten = std::int64_t(1) << 60;

QString tr(const char* text)
{
    return QCoreApplication::translate("KvmdMedia", text);
}

// An answer body as an object: empty when it is too long or no JSON object.
QJsonObject answerObject(const QByteArray& body)
{
    if (body.size() > longestAnswer)
        return {};
    return QJsonDocument::fromJson(body).object();
}

} // namespace

std::optional<QJsonObject> msdEvent(const QByteArray& message)
{
    if (message.size() > longestEvent || !message.contains("\"msd\""))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(message).object();
    const QJsonValue type = object.value(QLatin1String("event_type"));
    const QJsonValue event = object.value(QLatin1String("event"));
    if (!type.isString() || type.toString() != u"msd" || !event.isObject())
        return std::nullopt;
    return event.toObject();
}

QJsonObject msdState(const QJsonObject& state)
{
    QJsonObject picked;
    for (const char* name : {"enabled", "online", "busy", "drive", "drive_partition"}) {
        const auto found = state.constFind(QLatin1String(name));
        if (found != state.constEnd())
            picked.insert(QLatin1String(name), *found);
    }
    const QJsonValue storage = state.value(QLatin1String("storage"));
    if (storage.isObject()) {
        const QJsonObject given = storage.toObject();
        QJsonObject kept;
        for (const char* name : {"images", "parts"}) {
            const auto found = given.constFind(QLatin1String(name));
            if (found != given.constEnd())
                kept.insert(QLatin1String(name), *found);
        }
        picked.insert(QLatin1String("storage"), kept);
    }
    return picked;
}

std::optional<QJsonObject> applyMsdEvent(const std::optional<QJsonObject>& kept, const QJsonObject& event)
{
    const bool whole = event.contains(QLatin1String("online"));
    if (whole)
        return msdState(event);
    if (!kept)
        return std::nullopt; // a partial event cannot start a state
    QJsonObject merged = *kept;
    const QJsonObject picked = msdState(event);
    for (auto member = picked.constBegin(); member != picked.constEnd(); ++member) {
        if (member.key() != u"storage") {
            merged.insert(member.key(), member.value());
            continue;
        }
        QJsonObject storage = merged.value(QLatin1String("storage")).toObject();
        const QJsonObject given = member.value().toObject();
        for (auto part = given.constBegin(); part != given.constEnd(); ++part)
            storage.insert(part.key(), part.value());
        merged.insert(QLatin1String("storage"), storage);
    }
    return merged;
}

std::optional<base::Error> driveRefusal(const QJsonObject& state)
{
    if (state.value(QLatin1String("enabled")) != QJsonValue(true))
        return driveSwitchedOff();
    if (state.value(QLatin1String("online")) != QJsonValue(true)) {
        return base::Error(QStringLiteral("action_failed"),
                           tr("The KVM says its drive is not there just now (offline): look at it on its own page"));
    }
    if (state.value(QLatin1String("busy")) == QJsonValue(true)) {
        return base::Error(
            QStringLiteral("busy"),
            tr("The KVM's drive is busy with something else (an upload, or its own page): try again in a moment"));
    }
    if (jsonAt(state, {QLatin1String("drive_partition"), QLatin1String("connected")}) == QJsonValue(true)) {
        return base::Error(QStringLiteral("action_failed"),
                           tr("The KVM's File Sharing is on: its whole image storage is open to the machine, "
                              "read-write. Switch it off on the KVM's own page first."));
    }
    return std::nullopt;
}

base::Error driveSwitchedOff()
{
    return base::Error(
        QStringLiteral("no_virtual_media"), tr("The KVM's own drive is switched off in its own settings"));
}

base::Error driveUnreadable()
{
    return base::Error(
        QStringLiteral("bad_response"),
        tr("The KVM does not say what is in its drive in a shape Zorv reads: look at it on its own page."));
}

QString msdMessage(const QByteArray& body)
{
    return jsonShortText(jsonAt(answerObject(body), {QLatin1String("result"), QLatin1String("error_msg")}), 200);
}

base::Error msdFailure(int status, const QByteArray& body, const QString& what)
{
    const QString message = msdMessage(body);
    if (status == 409) {
        return base::Error(QStringLiteral("busy"), tr("The KVM's drive is busy with something else: %1")
                                                       .arg(message.isEmpty() ? tr("try again in a moment") : message));
    }
    if (message.isEmpty())
        return base::Error(QStringLiteral("action_failed"), tr("The KVM did not %1 (HTTP %2)").arg(what).arg(status));
    return base::Error(QStringLiteral("action_failed"), tr("The KVM did not %1: %2").arg(what, message));
}

std::optional<std::int64_t> writtenBytes(const QByteArray& body)
{
    return wholeNumberUpTo(
        jsonAt(answerObject(body), {QLatin1String("result"), QLatin1String("image"), QLatin1String("written")}),
        mostWritten);
}

bool isImagePath(const QString& name)
{
    static const QRegularExpression rule(QStringLiteral(
        "\\A[A-Za-z0-9_+()\\[\\]~-](?:[A-Za-z0-9 _.,+()\\[\\]~-]{0,198}[A-Za-z0-9_+()\\[\\]~-])?"
        "(?:/[A-Za-z0-9_+()\\[\\]~-](?:[A-Za-z0-9 _.,+()\\[\\]~-]{0,198}[A-Za-z0-9_+()\\[\\]~-])?){0,3}\\z"));
    return rule.match(name).hasMatch();
}

QString imageName(const QJsonValue& image)
{
    const QJsonValue name = image.isObject() ? image.toObject().value(QLatin1String("name")) : QJsonValue();
    if (name.isString() && isImagePath(name.toString()))
        return name.toString();
    const QByteArray compact = QJsonDocument(QJsonArray{image}).toJson(QJsonDocument::Compact);
    const QByteArray digest = QCryptographicHash::hash(compact, QCryptographicHash::Sha256).toHex();
    return unreadNameMarker(QString::fromLatin1(digest.left(16)));
}

} // namespace zorv::core::kvmd
