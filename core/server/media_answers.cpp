#include "core/server/media_answers.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/server/server_answers.h"
#include "core/server/wall_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace zorv::core {

namespace {

constexpr qsizetype mostImages = 2000;
constexpr double mostBytes = 9000000000000000.0;

bool isTrue(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

bool isStamp(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Every byte but A-Z, a-z, 0-9 and - . _ ~ percent-encoded.
QString queryValue(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

} // namespace

std::optional<std::int64_t> byteCountOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double x = value.toDouble();
    if (!(x >= 0 && x < mostBytes))
        return std::nullopt;
    return std::int64_t(x);
}

QStringList textListOf(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    QStringList texts;
    for (qsizetype i = 0; i < array.size() && i < 20; ++i) {
        const QJsonValue element = array.at(i);
        const QString text = element.isString() ? jsonShortText(element, 600) : QString();
        if (!text.isEmpty())
            texts << text;
    }
    return texts;
}

QStringList wordListOf(const QJsonValue& value, const QStringList& vocabulary)
{
    const QJsonArray array = value.toArray();
    QStringList words;
    for (qsizetype i = 0; i < array.size() && i < 16; ++i) {
        const QString word = array.at(i).toString();
        if (vocabulary.contains(word) && !words.contains(word))
            words << word;
    }
    return words;
}

std::optional<MediaUploading> mediaUploadingOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    MediaUploading uploading;
    uploading.name = shortTextOf(object.value(u"name"), 200);
    if (uploading.name.isEmpty())
        return std::nullopt;
    uploading.size = byteCountOf(object.value(u"size")).value_or(0);
    uploading.sent = std::min(byteCountOf(object.value(u"sent")).value_or(0), uploading.size);
    uploading.by = shortTextOf(object.value(u"by"), 80);
    return uploading;
}

base::Result<MediaList> mediaListOf(const QByteArray& body)
{
    base::Result<QJsonObject> read = jsonAnswer(body, answerLimit);
    if (!read.ok())
        return read.takeError();
    const QJsonObject& object = read.value();
    const QJsonValue images = object.value(u"images");
    const QJsonValue offers = object.value(u"offers");
    if (!images.isArray() || !offers.isObject())
        return badAnswer();
    const QJsonArray entries = images.toArray();
    if (entries.size() > mostImages)
        return base::Error("too_large", "The server lists more images than this program shows.");

    MediaList list;
    for (const QJsonValue& entry : entries) {
        const QJsonObject one = entry.toObject();
        MediaImage image;
        image.id = imageIdOf(one.value(u"id"));
        image.name = shortTextOf(one.value(u"name"), 200);
        if (image.id.isEmpty() || image.name.isEmpty()) {
            ++list.left_out;
            continue;
        }
        image.where = shortTextOf(one.value(u"where"), 200);
        image.size = byteCountOf(one.value(u"size"));
        image.partial = isTrue(one.value(u"partial"));
        image.sha256 = shortTextOf(one.value(u"sha256"), 64);
        list.images.append(image);
    }
    list.unseen = textListOf(object.value(u"unseen"));
    list.notes = textListOf(object.value(u"notes"));
    const QJsonValue leftOut = object.value(u"left_out");
    if (leftOut.isDouble() && leftOut.toDouble() >= 0 && leftOut.toDouble() <= 1000000)
        list.left_out += int(leftOut.toDouble());
    const QJsonObject space = object.value(u"space").toObject();
    list.free = byteCountOf(space.value(u"free"));
    list.size = byteCountOf(space.value(u"size"));
    list.mounted = mountedMediaOf(object.value(u"mounted"));

    const QJsonObject offered = offers.toObject();
    static const QStringList drives{QStringLiteral("cd"), QStringLiteral("flash"), QStringLiteral("disk")};
    static const QStringList boots{QStringLiteral("once"), QStringLiteral("until_unmounted")};
    list.offers.drives = wordListOf(offered.value(u"drives"), drives);
    list.offers.boot = wordListOf(offered.value(u"boot"), boots);
    list.offers.restart = isTrue(offered.value(u"restart"));
    list.offers.upload = isTrue(offered.value(u"upload"));
    list.offers.where = shortTextOf(offered.value(u"where"), 16);
    for (const QString& word : wordListOf(offered.value(u"writable"), drives)) {
        if (list.offers.drives.contains(word))
            list.offers.writable << word;
    }
    list.offers.deletes = isTrue(offered.value(u"delete"));
    list.offers.drops_input = isTrue(offered.value(u"drops_input"));

    list.uploading = mediaUploadingOf(object.value(u"uploading"));
    const QJsonValue served = object.value(u"served_from");
    list.served_from = served.isString() ? jsonShortText(served, 300) : QString();
    const QJsonValue stamp = object.value(u"listed");
    if (!stamp.isUndefined() && !stamp.isNull()) {
        if (!stamp.isString() || !isStamp(stamp.toString()))
            return badAnswer();
        list.listed = stamp.toString();
    }
    return list;
}

base::Result<MediaDone> mediaDoneOf(const QByteArray& body)
{
    base::Result<QJsonObject> read = jsonAnswer(body, answerLimit);
    if (!read.ok())
        return read.takeError();
    if (!isTrue(read->value(u"ok")))
        return badAnswer();
    MediaDone done;
    done.note = shortTextOf(read->value(u"note"), 600);
    done.mounted = mountedMediaOf(read->value(u"mounted"));
    return done;
}

base::Result<MediaUploaded> mediaUploadedOf(const QByteArray& body)
{
    base::Result<QJsonObject> read = jsonAnswer(body, answerLimit);
    if (!read.ok())
        return read.takeError();
    if (!isTrue(read->value(u"ok")))
        return badAnswer();
    return MediaUploaded{shortTextOf(read->value(u"sha256"), 64)};
}

base::Result<std::optional<MediaUploading>> uploadUnderWayOf(const QByteArray& body)
{
    base::Result<QJsonObject> read = jsonAnswer(body, answerLimit);
    if (!read.ok())
        return read.takeError();
    if (!read->contains(u"uploading"))
        return badAnswer();
    return mediaUploadingOf(read->value(u"uploading"));
}

QByteArray mountBody(const MediaMount& mount)
{
    QJsonObject body{{"image", mount.image},     {"machine", mount.machine}, {"drive", mount.drive},
                     {"writable", mount.writable}, {"boot", mount.boot},     {"restart", mount.restart}};
    if (!mount.listed.isEmpty())
        body.insert(u"listed", mount.listed);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray imageChangeBody(const QString& image, const QString& machine, const QString& listed)
{
    QJsonObject body{{"image", image}, {"machine", machine}};
    if (!listed.isEmpty())
        body.insert(u"listed", listed);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString uploadQuery(const QString& name, const QString& machine, const QString& listed)
{
    QString query = QStringLiteral("?name=") + queryValue(name) + QStringLiteral("&machine=") + queryValue(machine);
    if (!listed.isEmpty())
        query += QStringLiteral("&listed=") + queryValue(listed);
    return query;
}

} // namespace zorv::core
