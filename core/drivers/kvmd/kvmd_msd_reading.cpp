// What the kept drive state of kvmd says: what is in the drive, the images of the storage,
// its space and what the media box may offer.
#include "core/drivers/kvmd/kvmd_msd.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/json/json_numbers.h"
#include "core/wall/media_records.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"

#include <QCoreApplication>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace zorv::core::kvmd {

namespace {

constexpr std::int64_t largestImage = std::int64_t(1) << 50;
constexpr std::int64_t largestStorage = std::int64_t(1) << 60;
constexpr int mostImages = 2000;

// A device time: a finite number from 0 to 1e11.
std::optional<double> timeOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double time = value.toDouble();
    if (!std::isfinite(time) || time < 0 || time > 1e11)
        return std::nullopt;
    return time;
}

std::optional<bool> boolOf(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

bool isTrue(const QJsonValue& value)
{
    return value == QJsonValue(true);
}

QJsonObject imageEntry(const QJsonObject& state, const QString& name)
{
    return jsonAt(state, {QLatin1String("storage"), QLatin1String("images")}).toObject().value(name).toObject();
}

// The storage's part without a name.
QJsonValue mainPart(const QJsonObject& state, QLatin1String member)
{
    return jsonAt(state, {QLatin1String("storage"), QLatin1String("parts"), QLatin1String(""), member});
}

} // namespace

std::optional<MountedMedia> mountedMedia(const QJsonObject& state, const RememberedDigests& digests,
                                         const QString& device)
{
    const QJsonValue drive = state.value(QLatin1String("drive"));
    if (!isTrue(state.value(QLatin1String("enabled"))) || drive.isUndefined() || drive.isNull())
        return std::nullopt;
    const QJsonObject held = drive.toObject();
    const auto connected = boolOf(held.value(QLatin1String("connected")));
    if (!drive.isObject() || !connected)
        return unreadMounted(QCoreApplication::translate(
            "KvmdMedia", "what is in its drive, which the KVM does not say in a shape Zorv reads"));
    if (!*connected)
        return std::nullopt;

    MountedMedia mounted;
    mounted.drive = isTrue(held.value(QLatin1String("cdrom"))) ? QStringLiteral("cd") : QStringLiteral("flash");
    const QJsonValue image = held.value(QLatin1String("image"));
    mounted.image = imageName(image);
    const QJsonValue name = jsonAt(image, {QLatin1String("name")});
    const bool named = name.isString() && isImagePath(name.toString());
    if (named) {
        mounted.name = name.toString();
    } else {
        mounted.name = jsonShortText(image.isObject() ? name : QJsonValue(), 200);
        if (mounted.name.isEmpty())
            mounted.name = QStringLiteral("an image");
    }
    mounted.read_only = mounted.drive == u"cd" || held.value(QLatin1String("rw")) == QJsonValue(false);
    if (named) {
        mounted.sha256 = digests.recall(device, mounted.name,
                                        wholeNumberUpTo(jsonAt(image, {QLatin1String("size")}), largestImage),
                                        timeOf(jsonAt(image, {QLatin1String("mod_ts")})));
    }
    return mounted;
}

bool unknownMounted(const MountedMedia& mounted)
{
    return isUnreadName(mounted.image) && mounted.name == u"an image";
}

std::optional<DriveHolds> driveHolds(const QJsonObject& state)
{
    const QJsonValue drive = state.value(QLatin1String("drive"));
    const QJsonValue name = jsonAt(drive, {QLatin1String("image"), QLatin1String("name")});
    const auto connected = boolOf(jsonAt(drive, {QLatin1String("connected")}));
    if (!isTrue(state.value(QLatin1String("enabled"))) || !drive.isObject() || !name.isString() || !connected)
        return std::nullopt;
    DriveHolds holds;
    holds.name = name.toString();
    const QJsonObject held = drive.toObject();
    holds.drive = isTrue(held.value(QLatin1String("cdrom"))) ? QStringLiteral("cd") : QStringLiteral("flash");
    holds.readOnly = holds.drive == u"cd" || held.value(QLatin1String("rw")) == QJsonValue(false);
    holds.connected = *connected;
    return holds;
}

std::optional<QString> driveImage(const QJsonObject& state)
{
    const QJsonValue drive = state.value(QLatin1String("drive"));
    const QJsonValue image = jsonAt(drive, {QLatin1String("image")});
    if (!drive.isObject() || image.isUndefined() || image.isNull())
        return std::nullopt;
    return imageName(image);
}

ImageListing listImages(const QJsonObject& state, const RememberedDigests& digests, const QString& device)
{
    ImageListing listing;
    const QJsonValue images = jsonAt(state, {QLatin1String("storage"), QLatin1String("images")});
    listing.whole = images.isObject();
    const QJsonObject members = images.toObject();
    for (auto member = members.constBegin(); member != members.constEnd(); ++member) {
        const QString name = member.key();
        if (!isImagePath(name)) {
            ++listing.leftOut;
            continue;
        }
        if (!member.value().isObject() || listing.images.size() >= mostImages) {
            ++listing.leftOut;
            listing.whole = false;
            continue;
        }
        const QJsonObject entry = member.value().toObject();
        MediaImage image;
        image.id = name;
        image.name = name;
        image.size = wholeNumberUpTo(entry.value(QLatin1String("size")), largestImage);
        image.partial = !isTrue(entry.value(QLatin1String("complete")));
        if (!image.partial)
            image.sha256 = digests.recall(device, name, image.size, timeOf(entry.value(QLatin1String("mod_ts"))));
        listing.images.append(image);
    }
    std::stable_sort(listing.images.begin(), listing.images.end(), [](const MediaImage& a, const MediaImage& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return listing;
}

std::optional<MediaImage> listedImage(const ImageListing& listing, const QString& name)
{
    std::optional<MediaImage> found;
    for (const MediaImage& image : listing.images) {
        if (image.name == name)
            found = image;
    }
    return found;
}

base::Error listingNotWhole(const QString& notDone)
{
    return base::Error(QStringLiteral("bad_response"),
                       QCoreApplication::translate("KvmdMedia",
                                                   "The KVM's list of its own storage could not be read whole (it is "
                                                   "in no shape Zorv reads, or longer than the %1 images Zorv reads), "
                                                   "so %2: look at it on its own page.")
                           .arg(groupedNumber(mostImages), notDone));
}

std::optional<bool> imageComplete(const QJsonObject& state, const QString& name)
{
    return boolOf(imageEntry(state, name).value(QLatin1String("complete")));
}

std::optional<double> imageModTs(const QJsonObject& state, const QString& name)
{
    return timeOf(imageEntry(state, name).value(QLatin1String("mod_ts")));
}

std::optional<std::int64_t> freeSpace(const QJsonObject& state)
{
    return wholeNumberUpTo(mainPart(state, QLatin1String("free")), largestStorage);
}

std::optional<std::int64_t> partSize(const QJsonObject& state)
{
    return wholeNumberUpTo(mainPart(state, QLatin1String("size")), largestStorage);
}

std::optional<MediaOffers> mediaOffers(const QJsonObject& state, bool restart)
{
    if (!isTrue(state.value(QLatin1String("enabled"))))
        return std::nullopt;
    MediaOffers offers;
    offers.drives = {QStringLiteral("cd"), QStringLiteral("flash")};
    offers.restart = restart;
    offers.upload = true;
    offers.where = QStringLiteral("device");
    offers.writable = {QStringLiteral("flash")};
    offers.deletes = true;
    offers.drops_input = false;
    return offers;
}

} // namespace zorv::core::kvmd
