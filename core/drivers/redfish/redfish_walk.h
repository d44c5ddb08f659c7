#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Readers of the resources the walk from the service root passes: the computers a collection
// lists, the chassis and the manager a computer links to, a collection's first member, and the
// controller's firmware version where its manager, its active image or its firmware inventory
// names it. Pure functions of the answers; a link is a path as redfish::pathOf takes it.
namespace zorv::core::redfish {

// The link an object gives in "@odata.id"; empty when it gives no good one.
QString linkIn(const QJsonValue& value);
// The first good link among the first 8 of an array of links.
QString firstLinkIn(const QJsonValue& value);

// What a ComputerSystem collection lists.
struct ListedComputers {
    QString first;        // its first member's link; empty: it lists no computer
    bool only = false;    // that one alone, with no further page and no count of more
    QList<QString> paths; // the good links of its first 16 members, each once
};
ListedComputers listedComputers(const QJsonObject& listing);

// The chassis and the manager a ComputerSystem links to ("Links"), each the first good one.
struct SystemLinks {
    QString chassis;
    QString manager;
};
SystemLinks systemLinks(const QJsonObject& system);

// A collection's first member's link; empty when it lists none with a good link first.
QString firstMemberOf(const QJsonObject& collection);

// The firmware version a resource names itself ("FirmwareVersion"), one short line; none when
// it names none.
std::optional<QString> ownVersionOf(const QJsonObject& resource);
// The link of a resource's active software image; empty when it names none.
QString activeImageOf(const QJsonObject& resource);
// The version a software image names, one short line.
QString imageVersionOf(const QJsonObject& image);
// The link of an update service's firmware inventory; empty when it names none.
QString inventoryOf(const QJsonObject& service);
// The members of a firmware inventory to read one by one, each once; none when it is not
// walked: paged, of more than `most` members, counting more than it lists, or with a member
// that gives no good link.
std::optional<QList<QString>> inventoryImages(const QJsonObject& inventory, qsizetype most);
// The version of an inventory's image when it is enabled and names the resource at ownPath
// (trailing separators aside) among its first 16 related items; none otherwise.
std::optional<QString> relatedVersionOf(const QJsonObject& image, const QString& ownPath);

} // namespace zorv::core::redfish
