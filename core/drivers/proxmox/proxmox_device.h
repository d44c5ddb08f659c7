#pragma once

#include "base/error.h"
#include "base/result.h"
#include "core/drivers/proxmox/proxmox_guest_identity.h"
#include "core/drivers/proxmox/proxmox_guest_status.h"
#include "core/drivers/proxmox/proxmox_readers.h"
#include "core/drivers/proxmox/proxmox_requests.h"
#include "core/net/device_asker.h"
#include "core/store/own_kvm.h"
#include "core/wall/driver_paces.h"
#include "core/wall/media_records.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class ProxmoxConsole;
class ProxmoxMedia;
namespace proxmox {
class GuestSide;
}

// The driver of one Proxmox VE virtual machine (a guest), reached only through its host's API
// with an API token. It finds the guest by node and number, follows it to another node of its
// cluster, keeps it by the machine id its settings give (and does nothing to another virtual
// machine that got its number), shows its state, presses its power through Proxmox tasks and
// reads and changes its settings under their digest. A device made for a host alone (no guest
// number) serves the listing of the host's guests. GUI thread only; every answer comes on a
// later turn of the event loop than its call.
class ProxmoxDevice : public OwnDevice, public OwnMedia {
    Q_OBJECT

public:
    // The guest as its KVM record names it.
    struct Guest {
        QUrl address; // "https", host and port
        QString node;
        qint64 vmid = 0;
        QString tokenId;
        bool knownByCertificate = false;
        QByteArray certificate; // SHA-256 of the pinned certificate
        QString machine;        // the machine id the record keeps, possibly empty
        std::optional<BootOrderWas> bootOrderWas;
    };

    // One API request of the device.
    struct Ask {
        QByteArray method = "GET";
        QString path;            // under the guest when `underGuest`, else after "/api2/json"
        bool underGuest = false; // put after the guest's own path when it goes out
        QUrlQuery query;
        QByteArray body;          // a form body; empty for none
        QByteArray plainBody;     // under the guest: sent instead when Proxmox refuses a parameter of `body` it
                                  // does not know (HTTP 400 naming it)
        qint64 answerLimit = 0;   // below 1: 2 MiB
        bool holdsFailure = true; // a transport failure becomes the device's held failure
        bool changes = false;     // it changes the guest: sent only under a sign-in the guest was checked under
        std::optional<qint64> until;      // device clock: the answer must come by then
        std::optional<qint64> checkUntil; // device clock: a check of the guest before it ends by then
        std::function<std::optional<base::Error>(const QJsonValue&)> check; // judges the settings before a command
        std::optional<quint64> generation;  // the sign-in the guest was last checked under for it
        std::shared_ptr<quint64> sentUnder; // receives the sign-in it went out under
        // Under the guest: why the answer's data is not this request's own ("answered with the
        // task of another command", ...), nothing when it is.
        std::function<std::optional<QString>(const QJsonValue&)> notItsOwn;
    };

    // What was tried for one request.
    struct Tries {
        bool tokenRetried = false;   // sent again after Proxmox refused the token
        bool guestRechecked = false; // the guest was checked again for it
    };

    // Which guest answers.
    struct Identity {
        QString model;   // "VM <vmid> on <node>"
        QString version; // "Proxmox VE <version>", empty when unknown
        QString name;
        std::optional<QString> machine; // absent when its settings could not be read
    };

    using Answer = std::function<void(base::Result<DeviceAsker::Reply>)>;
    using DataAnswer = std::function<void(base::Result<QJsonValue>)>;
    using SettingsAnswer = std::function<void(base::Result<QJsonObject>)>;
    using Settled = std::function<void(base::Result<void>)>;
    // Gets the settings read and the sign-in generation the read went out under.
    using SettingsReceiver = std::function<void(const QJsonValue&, quint64)>;
    using Pairs = QList<QPair<QString, QString>>;

    // Takes the secret's characters (the string is wiped and cleared). Nothing is sent yet.
    ProxmoxDevice(const Guest& guest, QString& secret, const ProxmoxPace& paces, QObject* parent = nullptr);
    ~ProxmoxDevice() override;

    Status status() const override;
    bool lookDue() const override;
    void look() override;
    void afterLook(int milliseconds, std::function<void(bool)> ended) override;
    void askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer) override;
    void act(const Action& action, std::function<void(base::Result<Done>)> answer) override;
    void askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer) override;
    void stop() override;
    std::unique_ptr<OwnLive> makeLive() override;

    std::optional<MediaOffers> mediaWays() const override;
    void askMedia(std::function<void(base::Result<MediaList>)> answer) override;
    void mountMedia(const MediaMount& mount, std::function<void(base::Result<MediaDone>)> answer) override;
    void unmountMedia(const QString& what, std::function<void(base::Result<MediaDone>)> answer) override;
    void deleteMedia(const QString& image, std::function<void(base::Result<MediaDone>)> answer) override;
    std::function<void()> uploadMedia(const QString& name, std::unique_ptr<QIODevice> file,
                                      std::function<void(base::Result<MediaUploaded>)> answer) override;

    // Which guest answers at the device's node and number (the sign-in of a device being added).
    void identify(std::function<void(base::Result<Identity>)> answer);
    // The machine id of any guest of the host, possibly empty; no identity check, no following.
    void numberOfGuest(const QString& node, qint64 vmid, std::function<void(base::Result<QString>)> answer);
    // The host's guest listing (for adding guests), without a time limit.
    void listing(std::function<void(base::Result<proxmox::Listing>)> answer);
    // The digest of the last certificate the device's asker refused (empty before any).
    QByteArray refusedCertificate() const;
    // Forgets what the sign-in pacing keeps of this address, token and secret.
    static void forgetTries(const QUrl& address, const QString& tokenId, QStringView secret, const ProxmoxPace& paces);

    // What the wall says before a console opens (the machine is still on the wall, ...).
    void setWallCheck(std::function<std::optional<base::Error>()> check);
    // Keeps the boot order from before this program changed it with the KVM record, each time it
    // changes; its refusal (the guest left the wall) leaves the one kept.
    void setBootOrderKeeper(std::function<base::Result<void>(const std::optional<BootOrderWas>&)> keeper);

    // The roads the device's parts share.
    // Every API request goes out here: after the sign-in, a command only under the sign-in the
    // guest was checked under (checking it again first), sent a second time after one 401.
    void request(const Ask& ask, Answer answer) { request(ask, std::move(answer), Tries{}); }
    // A request about the guest: its node, following it once when Proxmox says it is not there;
    // answers the answer's "data".
    void ofTheGuest(const Ask& ask, const QString& what, DataAnswer answer, bool followed = false);
    // Whether the guest at the number is still the guest (its settings read and compared).
    void sameGuest(bool holdsFailure, Settled answer, std::optional<qint64> until, SettingsReceiver receiver);
    // The guest's settings, their machine id checked.
    void thisGuest(SettingsAnswer answer);
    // Writes the pairs with the digest of `read`; a change refused for its digest is judged
    // against the settings as they are now.
    void changeSettings(const QJsonObject& read, const Pairs& pairs, const QString& what, Settled answer);
    // "/nodes/<node>/qemu/<vmid>/<rest>".
    QString pathOfTheGuest(const QString& node, const QString& rest) const;
    // Makes a look due at once and again a few times after a command.
    void lookAgainSoon();
    // Milliseconds of the device clock.
    qint64 now() const { return requests.now(); }
    const Guest& guestNow() const { return guest; }
    std::optional<base::Error> identityFailure() const { return identity.failure(); }
    std::optional<MountedMedia> mounted() const { return mountedNow; }
    std::optional<BootOrderWas> bootOrder() const { return bootOrderWas; }
    // Keeps the boot order from before once the keeper took it.
    base::Result<void> keepBootOrder(const std::optional<BootOrderWas>& was);
    // The sign-in's generation and version text.
    quint64 generation() const { return requests.generation(); }
    QString version() const { return requests.version(); }
    // The machine id the guest is known by (what its record kept, or what its settings gave
    // when the record kept none), possibly empty.
    QString knownMachine() const { return identity.machine(); }

Q_SIGNALS:
    // The guest is known by a machine id from now on.
    void knownAs(QString before, QString now);

private:
    struct Pressing;
    class Side;
    void makeParts();
    using PressAnswer = std::function<void(base::Result<Done>)>;
    using Maker = base::Error (*)(const QString&);

    void request(const Ask& ask, Answer answer, Tries tries);
    void goOut(const Ask& ask, Answer answer, Tries tries);
    void checkedAgain(const Ask& ask, Answer answer, Tries tries, Maker maker);
    ProxmoxRequests::Ask roadAsk(const Ask& ask) const;
    base::Result<QJsonValue> read(const DeviceAsker::Reply& reply, const QString& what) const;

    // An answer refused as not the request's own: its connection is let go, and the refusal made.
    static bool readsSettings(const Ask& ask);
    static bool readsStatus(const Ask& ask);
    base::Error notTaken(const DeviceAsker::Reply& reply, const Ask& ask, const QString& what, const QString& why);

    // Finding and keeping the guest.
    void follow(const Ask& ask, const QString& what, DataAnswer answer, const base::Error& notThere);
    void whereNow(std::optional<qint64> until, std::function<void(base::Result<std::optional<QString>>)> answer);
    void listingBy(std::optional<qint64> until, std::function<void(base::Result<proxmox::Listing>)> answer);
    void numberAt(const QString& node, std::function<void(base::Result<QString>)> answer, std::optional<qint64> until,
                  SettingsReceiver receiver);
    std::optional<base::Error> sawTheNumber(const QString& machineRead);
    proxmox::GuestPlaces& places() const;

    // Looks.
    void lookFailed(const base::Error& error);
    void sawTheGuest(const proxmox::GuestState& state);
    void sawUnchecked(const proxmox::GuestState& state, const base::Error& why);
    Status statusOfTheGuest(const proxmox::GuestState& state) const;
    void standIn(const base::Error& error);
    // read: the status was made from what the host said of the guest; standing: why it stands
    // in for what is so now (a look that told nothing, or an answer left unchecked).
    void endLook(Status made, bool read = true, std::optional<proxmox::Standing> standing = std::nullopt);

    // Power presses.
    void pressButton(const QString& word, std::function<std::optional<base::Error>(const QJsonValue&)> check,
                     PressAnswer answer);
    void press(const std::shared_ptr<Pressing>& pressing, bool running);
    void commandTaken(const std::shared_ptr<Pressing>& pressing, base::Result<QJsonValue> answer);
    void carriedOut(const std::shared_ptr<Pressing>& pressing);
    void taskOf(const std::shared_ptr<Pressing>& pressing, std::function<void(std::optional<QString>)> answer);
    void howItWent(const std::shared_ptr<Pressing>& pressing);
    void pressed(const std::shared_ptr<Pressing>& pressing, base::Result<Done> outcome);

    Guest guest;
    ProxmoxPace paces;
    ProxmoxRequests requests;
    proxmox::GuestIdentity identity;
    bool followSaid = false;

    std::optional<Status> lastStatus;
    qint64 lastLookAt = 0;
    std::optional<Status> lastRead; // the last status made from what the host said of the guest
    qint64 lastReadAt = 0;
    std::optional<proxmox::Standing> standingFor; // why lastRead stands in for what is so now
    bool lookUnderWay = false;
    QList<qint64> lookSoonAt;
    std::optional<bool> runningSeen;
    std::optional<qint64> bootMoment;

    std::optional<MountedMedia> mountedNow;
    std::optional<BootOrderWas> bootOrderWas;
    std::function<base::Result<void>(const std::optional<BootOrderWas>&)> bootOrderKeeper;
    std::function<std::optional<base::Error>()> wallCheck;

    QList<std::shared_ptr<Pressing>> presses;
    // The task ids of the guest's last commands: a copy of one is no answer to a new command.
    static constexpr qsizetype tasksKept = 32;
    QStringList tasksTold;

    // The guest's console and virtual media, over what the device tells them of the guest.
    std::unique_ptr<proxmox::GuestSide> side;
    std::unique_ptr<ProxmoxConsole> console;
    std::unique_ptr<ProxmoxMedia> media;
};

} // namespace zorv::core
