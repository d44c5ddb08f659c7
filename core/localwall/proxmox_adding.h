#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/drivers/proxmox/proxmox_readers.h"
#include "core/net/device_asker.h"
#include "core/rules/proxmox_address.h"
#include "core/wall/driver_paces.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class LocalWall;

// Lists the virtual machines of a Proxmox VE host with an API token and adds the chosen ones
// to this PC's wall, each a card of its own with the token's secret in the secret store. A
// Proxmox whose guests are on the wall already is asked only at the certificates they are
// known by; one the wall does not know yet may be taken at the certificate it shows. One
// listing or adding at a time. GUI thread only; answers come on later turns of the event loop.
class ProxmoxAdding : public QObject {
    Q_OBJECT

public:
    // The token's secret as every copy of a Typed holds it: one wiped block, zeroed when the last
    // holder lets go.
    using Secret = std::shared_ptr<const base::WipedText>;
    // Takes the typed characters into such a block (the string's own buffer is wiped, and the
    // string left empty).
    static Secret keptSecret(QString& typed);

    // What the user typed.
    struct Typed {
        QString address;
        QString tokenId;
        Secret secret;
        QString group;
        // The SHA-256 of the certificate the user said yes to for this listing, after a listing
        // met it untrusted; empty for none. The token goes to no other untrusted certificate.
        QByteArray saidYesTo;
    };

    // What a listing offers, handed back to `add`.
    struct Offered {
        QUrl address; // the host
        bool knownByCertificate = false;
        QByteArray certificate;
        QList<proxmox::ListedGuest> guests; // by vmid
        int containers = 0;
        QHash<qint64, QString> onWall;         // listed guests with a card, and what the wall calls it
        QHash<qint64, QString> takenByAnother; // numbers whose card is of another virtual machine
        std::optional<proxmox::ListedGuest> named; // the guest the typed address named
    };

    struct Added {
        QString id;
        QString name;
        QString model;
        QString version;
    };

    ProxmoxAdding(LocalWall& wall, const DriverPaces& paces, QObject* parent = nullptr);
    ~ProxmoxAdding() override;

    bool isBusy() const { return busy; }
    void list(const Typed& typed, std::function<void(base::Result<Offered>)> answer);
    void add(const Typed& typed, const Offered& offered, qint64 vmid, std::function<void(base::Result<Added>)> answer);
    // Lets the request under way go; its answer never comes.
    void giveUp();
    // The SHA-256 of the certificate the last listing refused because nobody said yes to it
    // (its answer was "cert_untrusted"); empty otherwise.
    QByteArray shownCertificate() const { return shown; }

private:
    struct Out;

    void listAt(const std::shared_ptr<Out>& out, const DeviceAsker::Where& where, bool mayTakeShown);
    void listed(const std::shared_ptr<Out>& out, const DeviceAsker::Where& where, bool mayTakeShown,
                base::Result<proxmox::Listing> listing);
    void judge(const std::shared_ptr<Out>& out, const std::shared_ptr<Offered>& offered, QList<qint64> left);
    void signedIn(const std::shared_ptr<Out>& out, const Offered& offered, const proxmox::ListedGuest& guest);
    void letGo();
    QList<DeviceAsker::Where> knownCertificates(const QUrl& host) const;
    template <typename T>
    void refuseSoon(std::function<void(base::Result<T>)> answer, base::Error error);

    LocalWall& wall;
    DriverPaces paces;
    bool busy = false;
    std::shared_ptr<Out> current;
    QByteArray shown;
};

} // namespace zorv::core
