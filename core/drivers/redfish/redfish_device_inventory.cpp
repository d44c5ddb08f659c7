// The controller's firmware version: named by the resource itself, by its active image, or
// found in the update service's firmware inventory on the one enabled image related to it.
#include "core/drivers/redfish/redfish_device.h"

#include "core/drivers/redfish/redfish_walk.h"
#include "core/net/answer_soon.h"
#include "core/json/json_short_text.h"
#include "core/rules/redfish_paths.h"

#include <QJsonArray>

namespace zorv::core {

namespace {

constexpr qsizetype mostInventory = 16;

} // namespace

// One walk over the inventory's members, one read after the other.
struct RedfishDevice::ImageWalk {
    QList<QString> paths;
    QString ownPath;
    qint64 deadline = 0;
    QSet<QString> versions;
    std::function<bool()> stillWanted;
    std::function<void(QString)> done;

    void answer(const QString& version)
    {
        if (auto told = std::exchange(done, nullptr))
            told(version);
    }
};

void RedfishDevice::versionOf(const QJsonObject& resource, const QString& path, const QString& update,
                              std::function<bool()> stillWanted, std::function<void(QString)> answer)
{
    if (const std::optional<QString> own = redfish::ownVersionOf(resource)) {
        answerSoon(this, [answer = std::move(answer), version = *own] { answer(version); });
        return;
    }
    const QString image = redfish::activeImageOf(resource);
    if (!image.isEmpty()) {
        read(image, false, true, 0, [stillWanted = std::move(stillWanted), answer = std::move(answer)](base::Result<QJsonObject> read) {
            answer(read.ok() && stillWanted() ? redfish::imageVersionOf(read.value()) : QString());
        });
        return;
    }
    if (update.isEmpty()) {
        answerSoon(this, [answer = std::move(answer)] { answer(QString()); });
        return;
    }
    const qint64 until = clock.elapsed() + paces.versionSearchTime;
    read(update, false, true, 0, [this, path, until, stillWanted = std::move(stillWanted), answer = std::move(answer)](
                                     base::Result<QJsonObject> service) mutable {
        const QString inventory = service.ok() && stillWanted() ? redfish::inventoryOf(service.value()) : QString();
        if (inventory.isEmpty() || clock.elapsed() >= until) {
            answer(QString());
            return;
        }
        inventoryRead(path, inventory, until, std::move(stillWanted), std::move(answer));
    });
}

void RedfishDevice::inventoryRead(const QString& path, const QString& inventory, qint64 until,
                                  std::function<bool()> stillWanted, std::function<void(QString)> answer)
{
    read(inventory, false, true, 0, [this, path, until, stillWanted = std::move(stillWanted), answer = std::move(answer)](
                                        base::Result<QJsonObject> collection) mutable {
        if (!collection.ok() || !stillWanted()) {
            answer(QString());
            return;
        }
        // A paged inventory, a large one, or one whose count says more than it lists is not walked.
        std::optional<QList<QString>> images = redfish::inventoryImages(collection.value(), mostInventory);
        if (!images) {
            answer(QString());
            return;
        }
        auto walk = std::make_shared<ImageWalk>();
        if (paces.inventoryHook)
            for (qsizetype i = 0; i < collection->value(QLatin1String("Members")).toArray().size(); ++i)
                paces.inventoryHook();
        walk->paths = std::move(*images);
        walk->ownPath = path;
        walk->deadline = until;
        walk->stillWanted = std::move(stillWanted);
        walk->done = std::move(answer);
        nextImage(walk);
    });
}

void RedfishDevice::nextImage(const std::shared_ptr<ImageWalk>& walk)
{
    if (walk->paths.isEmpty()) {
        const QString version = walk->versions.size() == 1 ? *walk->versions.cbegin() : QString();
        answerSoon(this, [walk, version] { walk->answer(version); });
        return;
    }
    if (clock.elapsed() >= walk->deadline) {
        answerSoon(this, [walk] { walk->answer(QString()); });
        return;
    }
    read(walk->paths.takeFirst(), false, true, 0, [this, walk](base::Result<QJsonObject> member) {
        if (!member.ok() || !walk->stillWanted()) {
            walk->answer(QString());
            return;
        }
        if (const std::optional<QString> version = redfish::relatedVersionOf(member.value(), walk->ownPath))
            walk->versions.insert(*version);
        nextImage(walk);
    });
}

} // namespace zorv::core
