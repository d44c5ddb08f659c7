#include "core/drivers/redfish/redfish_walk.h"

#include "core/json/json_short_text.h"
#include "core/rules/redfish_paths.h"

#include <QJsonArray>

#include <algorithm>

namespace zorv::core::redfish {

namespace {

constexpr qsizetype mostLinks = 8;
constexpr qsizetype mostComputers = 16;
constexpr qsizetype mostRelated = 16;
constexpr int versionLimit = 40;

QString withoutTrailingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QString linkIn(const QJsonValue& value)
{
    return pathOf(value.toObject().value(QLatin1String("@odata.id")));
}

QString firstLinkIn(const QJsonValue& value)
{
    const QJsonArray links = value.toArray();
    for (qsizetype i = 0; i < std::min(links.size(), mostLinks); ++i) {
        const QString path = linkIn(links.at(i));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

ListedComputers listedComputers(const QJsonObject& listing)
{
    ListedComputers listed;
    const QJsonValue members = listing.value(QLatin1String("Members"));
    const QJsonArray all = members.isArray() ? members.toArray() : QJsonArray();
    listed.first = all.isEmpty() ? QString() : linkIn(all.first());
    if (listed.first.isEmpty())
        return listed;
    const std::optional<double> counted = numberWithin(listing.value(QLatin1String("Members@odata.count")), 0, 1000000000);
    listed.only = all.size() == 1 && !listing.contains(QLatin1String("Members@odata.nextLink")) && !(counted && *counted > 1);
    for (qsizetype i = 0; i < std::min(all.size(), mostComputers); ++i) {
        const QString path = linkIn(all.at(i));
        if (!path.isEmpty() && !listed.paths.contains(path))
            listed.paths.append(path);
    }
    return listed;
}

SystemLinks systemLinks(const QJsonObject& system)
{
    const QJsonObject links = system.value(QLatin1String("Links")).toObject();
    return {firstLinkIn(links.value(QLatin1String("Chassis"))), firstLinkIn(links.value(QLatin1String("ManagedBy")))};
}

QString firstMemberOf(const QJsonObject& collection)
{
    const QJsonArray members = collection.value(QLatin1String("Members")).toArray();
    return members.isEmpty() ? QString() : linkIn(members.first());
}

std::optional<QString> ownVersionOf(const QJsonObject& resource)
{
    if (!resource.contains(QLatin1String("FirmwareVersion")))
        return std::nullopt;
    return jsonShortText(resource.value(QLatin1String("FirmwareVersion")), versionLimit);
}

QString activeImageOf(const QJsonObject& resource)
{
    return linkIn(resource.value(QLatin1String("Links")).toObject().value(QLatin1String("ActiveSoftwareImage")));
}

QString imageVersionOf(const QJsonObject& image)
{
    return jsonShortText(image.value(QLatin1String("Version")), versionLimit);
}

QString inventoryOf(const QJsonObject& service) { return linkIn(service.value(QLatin1String("FirmwareInventory"))); }

std::optional<QList<QString>> inventoryImages(const QJsonObject& inventory, qsizetype most)
{
    const QJsonValue members = inventory.value(QLatin1String("Members"));
    const QJsonArray listed = members.isArray() ? members.toArray() : QJsonArray();
    const std::optional<double> count = numberWithin(inventory.value(QLatin1String("Members@odata.count")), 0, 1000000000);
    if (listed.size() > most || inventory.contains(QLatin1String("Members@odata.nextLink"))
        || (count && *count > double(listed.size())))
        return std::nullopt;
    QList<QString> paths;
    for (const QJsonValue& member : listed) {
        const QString at = linkIn(member);
        if (at.isEmpty())
            return std::nullopt;
        if (!paths.contains(at))
            paths.append(at);
    }
    return paths;
}

std::optional<QString> relatedVersionOf(const QJsonObject& image, const QString& ownPath)
{
    const QString own = withoutTrailingSlashes(ownPath);
    const QJsonArray related = image.value(QLatin1String("RelatedItem")).toArray();
    bool ours = false;
    for (qsizetype at = 0; at < std::min(related.size(), mostRelated) && !ours; ++at) {
        const QString link = linkIn(related.at(at));
        ours = !link.isEmpty() && withoutTrailingSlashes(link) == own;
    }
    if (!ours || image.value(QLatin1String("Status")).toObject().value(QLatin1String("State")).toString()
                     != QLatin1String("Enabled"))
        return std::nullopt;
    return imageVersionOf(image);
}

} // namespace zorv::core::redfish
