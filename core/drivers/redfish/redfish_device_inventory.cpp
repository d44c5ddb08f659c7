// The controller's firmware version: named by the resource itself, by its active image, or
// found in the update service's firmware inventory on the one enabled image related to it.
#include "core/drivers/redfish/redfish_device.h"

#include "core/net/answer_soon.h"
#include "core/json/json_short_text.h"
#include "core/rules/redfish_paths.h"

#include <QJsonArray>

namespace zorv::core {

namespace {

constexpr qsizetype mostInventory = 16;
constexpr qsizetype mostRelated = 16;

QString withoutTrailingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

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
    if (resource.contains(QLatin1String("FirmwareVersion"))) {
        answerSoon(this, [answer = std::move(answer), version = jsonShortText(resource.value(QLatin1String("FirmwareVersion")), 40)] {
            answer(version);
        });
        return;
    }
    const QString image = redfish::pathOf(
        resource.value(QLatin1String("Links")).toObject().value(QLatin1String("ActiveSoftwareImage")).toObject().value(QLatin1String("@odata.id")));
    if (!image.isEmpty()) {
        read(image, false, true, 0, [stillWanted = std::move(stillWanted), answer = std::move(answer)](base::Result<QJsonObject> read) {
            answer(read.ok() && stillWanted() ? jsonShortText(read->value(QLatin1String("Version")), 40) : QString());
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
        const QString inventory = service.ok() && stillWanted()
            ? redfish::pathOf(service->value(QLatin1String("FirmwareInventory")).toObject().value(QLatin1String("@odata.id")))
            : QString();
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
        const QJsonValue members = collection->value(QLatin1String("Members"));
        const QJsonArray listed = members.isArray() ? members.toArray() : QJsonArray();
        const std::optional<double> count =
            redfish::numberWithin(collection->value(QLatin1String("Members@odata.count")), 0, 1000000000);
        if (listed.size() > mostInventory || collection->contains(QLatin1String("Members@odata.nextLink"))
            || (count && *count > double(listed.size()))) {
            answer(QString());
            return;
        }
        auto walk = std::make_shared<ImageWalk>();
        for (const QJsonValue& member : listed) {
            if (paces.inventoryHook)
                paces.inventoryHook();
            const QString at = redfish::pathOf(member.toObject().value(QLatin1String("@odata.id")));
            if (at.isEmpty()) {
                answer(QString());
                return;
            }
            if (!walk->paths.contains(at))
                walk->paths << at;
        }
        walk->ownPath = withoutTrailingSlashes(path);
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
        const QJsonArray related = member->value(QLatin1String("RelatedItem")).toArray();
        bool ours = false;
        for (qsizetype at = 0; at < std::min(related.size(), mostRelated) && !ours; ++at) {
            const QString link = redfish::pathOf(related.at(at).toObject().value(QLatin1String("@odata.id")));
            ours = !link.isEmpty() && withoutTrailingSlashes(link) == walk->ownPath;
        }
        if (ours && member->value(QLatin1String("Status")).toObject().value(QLatin1String("State")).toString()
                == QLatin1String("Enabled"))
            walk->versions.insert(jsonShortText(member->value(QLatin1String("Version")), 40));
        nextImage(walk);
    });
}

} // namespace zorv::core
