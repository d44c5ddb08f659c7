#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core::proxmox {

// Where the guests of a Proxmox host stood in its last cluster listing, per host and token,
// and when each guest was last looked for: so guests that moved together cost one listing a
// minute, and a guest that is nowhere is not looked for again within the age. GUI thread only.
class GuestPlaces {
public:
    // An empty clock is a monotonic one, started by the first mayAsk or keep.
    explicit GuestPlaces(std::function<qint64()> clock = {});

    // The process-wide places, made on first use and never freed.
    static std::shared_ptr<GuestPlaces> shared();

    // The host key: the host's address fully encoded, U+0000 and the token's ID.
    static QString hostKey(const QString& address, const QString& tokenId);
    // The guest key: the host key, U+0000 and the vmid.
    static QString guestKey(const QString& hostKey, qint64 vmid);

    // The node of the vmid in the host's listing when it is younger than `age`.
    std::optional<QString> nodeOf(const QString& hostKey, qint64 vmid, qint64 age) const;
    // False when the guest was looked for less than `age` ago; else notes this look and says true.
    bool mayAsk(const QString& guestKey, qint64 age);
    // Keeps a fresh listing of the host: the node of every vmid.
    void keep(const QString& hostKey, QHash<qint64, QString> nodes);

private:
    struct Listed {
        qint64 at = 0;
        std::shared_ptr<QHash<qint64, QString>> nodes;
    };

    qint64 now() const;
    void start();

    QHash<QString, Listed> listings;
    QHash<QString, qint64> asked;
    std::function<qint64()> clock;
    QElapsedTimer started;
};

} // namespace zorv::core::proxmox
