// The update feed's reader. An input whose first byte is even is a whole feed document; one
// whose first byte is odd is a release payload, which the target signs with its own key so
// that the fuzzer reaches every rule behind the signature. Whatever passes must be an offer
// that keeps every rule.
#include "core/updates/release_version.h"
#include "core/updates/update_addresses.h"
#include "core/updates/update_feed.h"

#include "support/feed_signer.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace zorv::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const zorv::test::FeedSigner signer;
    static const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    if (size < 2)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const bool signedHere = data[0] & 1;
    const auto packaging = Packaging((data[0] >> 1) % 3);
    const auto target = Processor((data[0] >> 3) & 1);
    const QByteArray document = signedHere ? signer.document(rest) : rest;
    const auto read = readFeed(document, signer.publicKey(), now, packaging, target);
    if (!read) {
        if (!read.error().is("update:release"))
            __builtin_trap();
        return 0;
    }
    const UpdateOffer& offer = *read;
    if (document.size() > maxFeedBytes || !releaseVersion(offer.version) || offer.notes.size() > 16000
        || offer.bytes < 1 || offer.bytes > 1073741824 || offer.sha256.size() != 32 || !isUpdateAddress(offer.package)
        || !offer.package.path(QUrl::FullyDecoded).endsWith(packageEnding(packaging), Qt::CaseInsensitive)
        || offer.expires <= now || offer.expires <= offer.published || offer.published > now.addSecs(300)
        || offer.expires > offer.published.addDays(31) || offer.published.timeSpec() != Qt::UTC)
        __builtin_trap();
    return 0;
}
