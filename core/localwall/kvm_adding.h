#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/localwall/address_ways.h"
#include "core/store/own_kvm.h"
#include "core/wall/driver_paces.h"
#include "core/wall/kvm_probe.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class LocalWall;
class OneSignIn;
class ProxmoxHostCheck;
namespace vnc {
struct Certificate;
}

// Adds one KVM of this PC from what the add box typed: checks the fields, reads the address,
// refuses a device already on the wall, asks which family answers there over HTTPS and plain
// HTTP at once, signs in once, learns the device's name and identity, checks again, and hands
// the record and its password to the wall. One adding at a time; every answer comes once, on a
// later turn; answers of an adding that has ended are dropped. GUI thread only.
class KvmAdding : public QObject {
    Q_OBJECT
public:
    struct Typed {
        QString address;
        QString user;
        QString password;
        QString name; // empty: learned from the device
        QString group;
        bool keepBoth = false; // keep the device beside a record that looks like the same device
    };
    struct Added {
        QString id;
        QString name;
        QString model;
        QString version;
        bool overPlainHttp = false;
        QByteArray certificate; // the pinned SHA-256 digest, or empty
    };
    struct Paces {
        int connectLimit = 4500;
        int transferLimit = 8000;
        int totalLimit = 12000;
        int redfishTransferLimit = 15000;
        DriverPaces drivers;
        OtherScheme otherScheme = &KvmProbe::otherScheme;
    };
    using Done = std::function<void(base::Result<Added>)>;

    KvmAdding(LocalWall& wall, Paces paces, QObject* parent = nullptr);
    ~KvmAdding() override;

    void add(const Typed& typed, Done done);
    // Ends the adding under way with "given_up"; nothing once its result is on its way.
    void giveUp();

    static std::optional<base::Error> alreadyOnWall(const QList<OwnKvm>& records, const OwnKvm& record,
        const QByteArray& seen);

private:
    void probed(quint64 turn);
    void kindFound(const KvmProbe::Found& found);
    // What answered HTTP of no KVM at that address: a Proxmox VE host is told as one.
    void whatElseAnswers(const QUrl& at, const KvmProbe::Found& found);
    // The VNC server at the address (its normal form): its certificate when it speaks TLS, then
    // the sign-in.
    void vncServer(const QString& vncAddress);
    void vncCertificateCame(base::Result<vnc::Certificate> shown);
    void signIn();
    void finish(base::Result<Added> result);

    LocalWall& wall;
    Paces paces;
    KvmProbe probe;
    bool busy = false;
    bool finishing = false;
    quint64 turn = 0;
    Done done;
    OwnKvm record;
    QUrl address;
    base::WipedText password;
    bool keepBoth = false;
    AddressWays ways;
    int awaited = 0;
    bool askedAgain = false; // the second way was asked (secondWayOf)
    std::unique_ptr<ProxmoxHostCheck> proxmoxHost;
    QByteArray seen;
    std::unique_ptr<OneSignIn> signingIn;
};

} // namespace zorv::core
