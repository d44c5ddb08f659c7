// fuzz-max-len: 16384
// What a kvmd device says of its virtual drive, one message a line: an "msd" event of its event
// line is merged into the kept state (or replaces it), any other line is read as the answer to
// "/api/msd" and its result becomes the kept state. After each line every reader of the kept
// state runs, and the line also goes through the readers of a change's answer. Whatever comes,
// what is shown keeps the media box's bounds.
#include "core/drivers/kvmd/kvmd_msd.h"
#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/wall/media_records.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

using namespace zorv::core;
using zorv::fuzz::check;

constexpr std::int64_t largestImage = std::int64_t(1) << 50;
constexpr std::int64_t largestStorage = std::int64_t(1) << 60;

void readKept(const QJsonObject& state, const RememberedDigests& digests, const QString& device)
{
    kvmd::driveRefusal(state);
    if (const auto mounted = kvmd::mountedMedia(state, digests, device)) {
        check(mounted->drive.isEmpty() || mounted->drive == u"cd" || mounted->drive == u"flash");
        check(kvmd::isImagePath(mounted->image) || isUnreadName(mounted->image)
              || mounted->image == QStringView(unreadDriveImage));
        check(!mounted->name.isEmpty());
        kvmd::unknownMounted(*mounted);
    }
    if (const auto holds = kvmd::driveHolds(state))
        check(holds->drive == u"cd" || holds->drive == u"flash");
    const kvmd::ImageListing listing = kvmd::listImages(state, digests, device);
    check(listing.leftOut >= 0);
    for (qsizetype i = 0; i < listing.images.size(); ++i) {
        const MediaImage& image = listing.images[i];
        check(kvmd::isImagePath(image.id) || isUnreadName(image.id));
        check(!image.size || (*image.size >= 0 && *image.size <= largestImage));
        if (i > 0)
            check(listing.images[i - 1].name.compare(image.name, Qt::CaseInsensitive) <= 0);
        kvmd::imageComplete(state, image.id);
        kvmd::imageModTs(state, image.id);
        check(kvmd::listedImage(listing, image.id).has_value());
    }
    if (const auto image = kvmd::driveImage(state))
        kvmd::listedImage(listing, *image);
    if (const auto free = kvmd::freeSpace(state))
        check(*free >= 0 && *free <= largestStorage);
    if (const auto size = kvmd::partSize(state))
        check(*size >= 0 && *size <= largestStorage);
    for (const bool restart : {false, true}) {
        if (const auto offers = kvmd::mediaOffers(state, restart))
            check(offers->restart == restart && offers->drives.size() == 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    RememberedDigests digests;
    const QString device = QStringLiteral("kvmd:https://10.0.0.1");
    digests.remember(device, QStringLiteral("a.iso"), QString(64, u'a'), 10, std::nullopt);

    std::optional<QJsonObject> kept;
    for (const QByteArray& line : bytes.split('\n')) {
        if (const std::optional<QJsonObject> event = kvmd::msdEvent(line)) {
            if (std::optional<QJsonObject> merged = kvmd::applyMsdEvent(kept, *event))
                kept = std::move(merged);
        } else if (const auto result = kvmdAnswerResult(line); result.ok()) {
            kept = kvmd::msdState(*result);
        }
        if (kept)
            readKept(*kept, digests, device);

        check(kvmd::msdMessage(line).size() <= 200);
        for (int status : {400, 409})
            check(!kvmd::msdFailure(status, line, QStringLiteral("choose the image")).messageText().isEmpty());
        if (const auto written = kvmd::writtenBytes(line))
            check(*written >= 0);
        kvmd::isImagePath(QString::fromUtf8(line));
    }
    return 0;
}
