// The media side of KvmdDevice: the kept drive state, what the drive offers, the listing,
// and the reads, changes and listing waits that the other media steps are made of.
#include "core/drivers/kvmd/kvmd_device_media.h"

#include "core/drivers/kvmd/kvmd_msd.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"

#include <QCoreApplication>
#include <QTimer>

namespace zorv::core {

namespace {

// A drive state kept this recently is not asked again by a look.
constexpr qint64 driveRereadAge = 30000;

// What of a mounted image makes the card show something else.
bool sameShown(const std::optional<MountedMedia>& a, const std::optional<MountedMedia>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a
           || (a->drive == b->drive && a->image == b->image && a->name == b->name && a->read_only == b->read_only
               && a->sha256 == b->sha256);
}

} // namespace

QString KvmdDevice::mediaDevice() const
{
    return address.toString(QUrl::FullyEncoded);
}

QUrlQuery KvmdDevice::imageQuery(const QString& name)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("image"), QString(name).replace(u'+', QStringLiteral("%2B")));
    return query;
}

std::optional<MediaOffers> KvmdDevice::mediaWays() const
{
    if (!keptDrive)
        return std::nullopt;
    // A restart is not offered where its press would be refused: the board says off while the
    // screen shows a picture, so the power button that would switch it on might switch it off.
    const bool restart = lastStatus && lastStatus->error.code.isEmpty() && lastStatus->atx.enabled
        && !powerPressRefused();
    return kvmd::mediaOffers(*keptDrive, restart);
}

std::optional<MediaUploading> KvmdDevice::uploadUnderWay() const
{
    if (!uploading)
        return std::nullopt;
    return MediaUploading{uploading->name, uploading->size, uploading->sent, QStringLiteral("this PC")};
}

void KvmdDevice::fillMedia(Status& status) const
{
    if (!keptDrive)
        return;
    status.media = kvmd::mountedMedia(*keptDrive, rememberedDigests(), mediaDevice());
    status.media_offered = mediaWays().has_value();
}

bool KvmdDevice::driveWanted() const
{
    if (keptDrive && awakeLine && driveHeardAt >= 0 && now() - driveHeardAt <= paces.heardBoardFresh)
        return false;
    if (keptDrive && driveKeptAt >= 0 && now() - driveKeptAt < driveRereadAge)
        return false;
    return !(driveFailedAt && now() - *driveFailedAt < paces.mediaRetryAfter);
}

bool KvmdDevice::takeDriveEvent(const QByteArray& text)
{
    const std::optional<QJsonObject> event = kvmd::msdEvent(text);
    if (!event)
        return false;
    if (std::optional<QJsonObject> merged = kvmd::applyMsdEvent(keptDrive, *event))
        keepTheDrive(*merged, true);
    return true;
}

void KvmdDevice::keepTheDrive(const QJsonObject& state, bool fromEvents)
{
    const bool offeredBefore = mediaWays().has_value();
    const auto mountedBefore =
        keptDrive ? kvmd::mountedMedia(*keptDrive, rememberedDigests(), mediaDevice()) : std::nullopt;
    keptDrive = state;
    driveKeptAt = now();
    if (fromEvents)
        driveHeardAt = driveKeptAt;
    const auto mountedNow = kvmd::mountedMedia(state, rememberedDigests(), mediaDevice());
    if (sameShown(mountedBefore, mountedNow) && offeredBefore == mediaWays().has_value())
        return;
    makeLookDue();
    Q_EMIT statusChanged();
}

void KvmdDevice::askTheDrive(bool evenWhenDown, bool countsReach, DriveAnswer answer)
{
    Ask question;
    question.path = QStringLiteral("/api/msd");
    question.evenWhenDown = evenWhenDown;
    question.countsReach = countsReach;
    ask(question, [this, answer = std::move(answer)](base::Result<QJsonObject> got) {
        if (!got.ok()) {
            if (got.error().is("bad_response")) {
                answer(base::Error(QStringLiteral("bad_response"),
                                   QCoreApplication::translate("KvmdMedia", "The KVM did not say how its drive is")));
            } else {
                answer(got.takeError());
            }
            return;
        }
        keepTheDrive(kvmd::msdState(got.value()), false);
        answer(*keptDrive);
    });
}

void KvmdDevice::changeTheDrive(const QString& path, const QUrlQuery& query, const QString& what,
                                ChangeAnswer answer)
{
    Ask change;
    change.verb = "POST";
    change.path = path;
    change.query = query;
    change.evenWhenDown = true;
    request(change, [what, answer = std::move(answer)](base::Result<Reply> got) {
        if (!got.ok())
            answer(got.takeError());
        else if (got->status == 200)
            answer(std::nullopt);
        else
            answer(kvmd::msdFailure(got->status, got->body, what));
    });
}

void KvmdDevice::listUntil(const QString& name, int wait, int goal, qint64 expected, ListingAnswer answer)
{
    auto listing = std::make_shared<Listing>();
    listing->name = name;
    listing->goal = goal;
    listing->expected = expected;
    listing->until = now() + wait;
    listing->answer = std::move(answer);
    listingRound(listing);
}

void KvmdDevice::listingRound(const std::shared_ptr<Listing>& listing)
{
    askTheDrive(true, true, [this, listing](base::Result<QJsonObject> got) {
        if (got.ok()) {
            const kvmd::ImageListing listed = kvmd::listImages(*got, rememberedDigests(), mediaDevice());
            listing->last = ListedNow{*got, kvmd::listedImage(listed, listing->name), listed.whole};
            const ListedNow& last = *listing->last;
            const bool done = listing->goal == Listing::listed   ? last.image.has_value()
                              : listing->goal == Listing::gone ? !last.image && last.whole
                                                               : last.image && !last.image->partial
                                                                     && last.image->size == listing->expected;
            if (done) {
                listing->answer(last);
                return;
            }
        } else if (!listing->last) {
            listing->answer(got.takeError());
            return;
        }
        if (now() >= listing->until) {
            listing->answer(*listing->last);
            return;
        }
        QTimer::singleShot(paces.listingRoundPace, this, [this, listing] { listingRound(listing); });
    });
}

void KvmdDevice::askMedia(std::function<void(base::Result<MediaList>)> answer)
{
    askTheDrive(true, true, [this, answer = std::move(answer)](base::Result<QJsonObject> got) {
        if (!got.ok()) {
            answer(got.takeError());
            return;
        }
        const std::optional<MediaOffers> ways = mediaWays();
        if (!ways) {
            answer(kvmd::driveSwitchedOff());
            return;
        }
        const QJsonObject& state = got.value();
        const kvmd::ImageListing listed = kvmd::listImages(state, rememberedDigests(), mediaDevice());
        MediaList list;
        list.images = listed.images;
        list.left_out = listed.leftOut;
        list.whole = listed.whole;
        if (const std::optional<base::Error> refusal = kvmd::driveRefusal(state))
            list.notes << refusal->messageText();
        if (!listed.whole) {
            const base::Error notWhole = kvmd::listingNotWhole(
                QCoreApplication::translate("KvmdMedia", "not every image on it may be shown here"));
            list.notes << withoutFinalDot(notWhole.messageText());
        }
        const auto size = kvmd::partSize(state);
        const auto free = kvmd::freeSpace(state);
        if (size && free) {
            list.size = size;
            list.free = free;
        }
        list.mounted = kvmd::mountedMedia(state, rememberedDigests(), mediaDevice());
        list.offers = *ways;
        list.uploading = uploadUnderWay();
        answer(std::move(list));
    });
}

} // namespace zorv::core
