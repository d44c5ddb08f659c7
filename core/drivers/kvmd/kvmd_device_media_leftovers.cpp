// What a cut upload left on a kvmd device's storage: waited out while the drive is busy,
// removed when the device lists it as not complete, and worded for the upload's answer.
#include "core/drivers/kvmd/kvmd_device_media.h"

#include "core/drivers/kvmd/kvmd_msd.h"
#include "core/wall/media_words.h"

#include <QCoreApplication>
#include <QTimer>

namespace zorv::core {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("KvmdMedia", text);
}

// The leftover may be there: the reason it is not known.
QString mayBeStill(const QString& why)
{
    return tr("What was written of it may be on the KVM still (%1): delete it there.").arg(why);
}

QString notReadWhole()
{
    return tr("its list of its own storage could not be read whole");
}

// " (1,234 bytes)" when the size is known.
QString sizeWords(const std::optional<std::int64_t>& size)
{
    return size ? tr(" (%1 bytes)").arg(groupedNumber(*size)) : QString();
}

} // namespace

void KvmdDevice::discard(const QString& name, LeftAnswer answer)
{
    discardOnceIdle(name, now() + paces.leftoverWait, std::move(answer));
}

void KvmdDevice::discardOnceIdle(const QString& name, qint64 deadline, LeftAnswer answer)
{
    askTheDrive(true, true, [this, name, deadline, answer = std::move(answer)](base::Result<QJsonObject> got) {
        if (!got.ok()) {
            answer(mayBeStill(got.error().messageText()));
            return;
        }
        if (got->value(QLatin1String("busy")) == QJsonValue(true) && now() < deadline) {
            QTimer::singleShot(paces.leftoverRoundPace, this,
                               [this, name, deadline, answer] { discardOnceIdle(name, deadline, answer); });
            return;
        }
        listUntil(
            name, paces.leftoverListingWait, Listing::listed, 0, [this, name, answer](base::Result<ListedNow> now) {
                if (!now.ok()) {
                    answer(mayBeStill(now.error().messageText()));
                    return;
                }
                if (!now->image) {
                    answer(now->whole ? std::nullopt : std::optional<QString>(mayBeStill(notReadWhole())));
                    return;
                }
                const std::optional<bool> complete = kvmd::imageComplete(now->state, name);
                if (complete == true) {
                    answer(tr("It is on the KVM whole all the same%1, and stays there: delete it there if it is not "
                              "wanted.")
                               .arg(sizeWords(now->image->size)));
                } else if (!complete) {
                    answer(tr("It is on the KVM%1, which does not say whether it is whole, and stays there: delete it "
                              "there if it is not wanted.")
                               .arg(sizeWords(now->image->size)));
                } else {
                    removeLeftover(name, answer);
                }
            });
    });
}

void KvmdDevice::removeLeftover(const QString& name, const LeftAnswer& answer)
{
    changeTheDrive(QStringLiteral("/api/msd/remove"), imageQuery(name), tr("delete what was written of it"),
                   [this, name, answer](std::optional<base::Error> refused) {
                       if (refused) {
                           answer(mayBeStill(refused->messageText()));
                           return;
                       }
                       listUntil(name, paces.listingWait, Listing::gone, 0, [answer](base::Result<ListedNow> now) {
                           if (!now.ok())
                               answer(mayBeStill(now.error().messageText()));
                           else if (now->image)
                               answer(tr("What was written of it is on the KVM still: delete it there."));
                           else if (!now->whole)
                               answer(mayBeStill(notReadWhole()));
                           else
                               answer(std::nullopt);
                       });
                   });
}

} // namespace zorv::core
