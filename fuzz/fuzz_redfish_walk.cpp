// What the walk from a Redfish service root to the card's computer reads, one resource at a
// time: the bytes are one JSON object taken as each resource in turn (the ComputerSystem
// collection, a computer, a collection of managers or chassis, a manager, its active image, the
// update service, its firmware inventory and one of its images). Whatever comes, every link
// the walk would follow is a good Redfish path, the computers and images to read are few and
// each once, and a version is one short line.
#include "core/drivers/redfish/redfish_walk.h"
#include "core/rules/redfish_paths.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

#include <cstddef>
#include <cstdint>

namespace {

using zorv::fuzz::check;

bool good(const QString& link) { return zorv::core::redfish::pathOf(QJsonValue(link)) == link; }
bool goodOrNone(const QString& link) { return link.isEmpty() || good(link); }

bool fewAndOnce(const QList<QString>& links, qsizetype most)
{
    if (links.size() > most || QSet<QString>(links.begin(), links.end()).size() != links.size())
        return false;
    for (const QString& link : links)
        if (!good(link))
            return false;
    return true;
}

bool shortLine(const QString& text)
{
    return text.size() <= 40 && !text.contains(u'\n') && text == text.trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core::redfish;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject resource = document.object();

    const ListedComputers listed = listedComputers(resource);
    check(goodOrNone(listed.first) && fewAndOnce(listed.paths, 16));
    check(listed.first.isEmpty() ? listed.paths.isEmpty() && !listed.only : listed.paths.value(0) == listed.first);
    check(!listed.only || listed.paths.size() == 1);

    const SystemLinks links = systemLinks(resource);
    check(goodOrNone(links.chassis) && goodOrNone(links.manager));
    check(goodOrNone(firstMemberOf(resource)));
    for (const QJsonValue& value : resource)
        check(goodOrNone(firstLinkIn(value)) && goodOrNone(linkIn(value)));

    if (const std::optional<QString> own = ownVersionOf(resource))
        check(shortLine(*own));
    check(goodOrNone(activeImageOf(resource)) && goodOrNone(inventoryOf(resource)));
    check(shortLine(imageVersionOf(resource)));
    for (const qsizetype most : {0, 1, 16})
        if (const std::optional<QList<QString>> images = inventoryImages(resource, most))
            check(fewAndOnce(*images, most));
    for (const QString& own : {QStringLiteral("/redfish/v1/Managers/bmc"), QStringLiteral("/redfish/v1/Managers/bmc/"),
                               listed.first})
        if (const std::optional<QString> version = relatedVersionOf(resource, own))
            check(shortLine(*version));
    return 0;
}
