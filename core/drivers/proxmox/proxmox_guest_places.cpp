#include "core/drivers/proxmox/proxmox_guest_places.h"

namespace zorv::core::proxmox {

namespace {

constexpr qsizetype mostListings = 256;
constexpr qsizetype mostAsked = 4096;

} // namespace

GuestPlaces::GuestPlaces(std::function<qint64()> clock) : clock(std::move(clock)) {}

std::shared_ptr<GuestPlaces> GuestPlaces::shared()
{
    static const std::shared_ptr<GuestPlaces> places = std::make_shared<GuestPlaces>();
    return places;
}

QString GuestPlaces::hostKey(const QString& address, const QString& tokenId)
{
    return address + QChar(0) + tokenId;
}

QString GuestPlaces::guestKey(const QString& hostKey, qint64 vmid)
{
    return hostKey + QChar(0) + QString::number(vmid);
}

qint64 GuestPlaces::now() const
{
    if (clock)
        return clock();
    return started.isValid() ? started.elapsed() : 0;
}

void GuestPlaces::start()
{
    if (!clock && !started.isValid())
        started.start();
}

std::optional<QString> GuestPlaces::nodeOf(const QString& hostKey, qint64 vmid, qint64 age) const
{
    const auto listed = listings.constFind(hostKey);
    if (listed == listings.cend() || now() - listed->at >= age || !listed->nodes->contains(vmid))
        return std::nullopt;
    return listed->nodes->value(vmid);
}

bool GuestPlaces::mayAsk(const QString& guestKey, qint64 age)
{
    start();
    const auto last = asked.constFind(guestKey);
    if (last != asked.cend() && now() - *last < age)
        return false;
    if (asked.size() >= mostAsked)
        asked.clear();
    asked.insert(guestKey, now());
    return true;
}

void GuestPlaces::keep(const QString& hostKey, QHash<qint64, QString> nodes)
{
    start();
    if (listings.size() >= mostListings && !listings.contains(hostKey))
        listings.clear();
    listings.insert(hostKey, Listed{now(), std::make_shared<QHash<qint64, QString>>(std::move(nodes))});
}

} // namespace zorv::core::proxmox
