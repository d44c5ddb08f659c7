#pragma once

#include "base/error.h"
#include "base/result.h"
#include "core/drivers/proxmox/proxmox_readers.h"
#include "core/store/own_kvm.h"
#include "core/wall/media_records.h"
#include "core/wall/wall_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace zorv::core {
class ProxmoxRequests;
}

namespace zorv::core::proxmox {

// What a guest's console and its virtual media ask of the guest's driver: the guest's place
// and state as the driver knows them, and the driver's requests that find the guest (following
// it to another node), check that its number still names it, and read and change its
// settings. Every answer comes exactly once, never before the call returns. GUI thread only.
class GuestSide {
public:
    // One request under the guest ("/nodes/<node>/qemu/<vmid>/" and the path).
    struct Ask {
        QByteArray method = "GET";
        QString path;         // "status/current", "vncproxy"
        QByteArray body;      // a form body; empty for none
        bool changes = false; // a command: it goes out only under the sign-in the guest was checked under
        std::optional<quint64> generation; // that sign-in, when the caller checked the guest itself
        QString phrase;       // what is asked, for sentences: "open its console"
        QByteArray plainBody; // sent instead when Proxmox refuses a parameter of `body` it does not know
    };
    using Data = std::function<void(base::Result<QJsonValue>)>;
    using Settings = std::function<void(base::Result<QJsonObject>)>;
    using Changed = std::function<void(base::Result<void>)>;
    using Pressed = std::function<void(base::Result<Done>)>;
    // A check of the guest's settings read right before a command; an error keeps it back.
    using SettingsCheck = std::function<std::optional<base::Error>(const QJsonObject&)>;

    virtual ~GuestSide() = default;

    // The road to the guest's host: its clock, its place and token, its failure marks.
    virtual ProxmoxRequests& road() = 0;
    // The node the guest is on as the driver knows it now, and its number.
    virtual QString node() const = 0;
    virtual qint64 vmid() const = 0;
    // The machine id the driver keeps for the guest, possibly empty.
    virtual QString machine() const = 0;

    // Another virtual machine has the guest's number: the failure the driver holds for it.
    virtual std::optional<base::Error> identityFailure() const = 0;
    // The Status of the last look that ended; none before the first.
    virtual std::optional<Status> lastStatus() const = 0;
    // Whether the guest was last seen running; none when not known.
    virtual std::optional<bool> runningSeen() const = 0;
    // The console found the guest in this state right before it opened.
    virtual void sawGuest(const GuestState& state) = 0;
    // The next look is due at once.
    virtual void lookSoon() = 0;

    // A request under the guest, its answer read into its "data".
    virtual void ofTheGuest(const Ask& ask, Data answer) = 0;
    // Checks which virtual machine answers to the guest's number; answers the sign-in
    // generation under which its settings were read.
    virtual void sameGuest(std::function<void(base::Result<quint64>)> answer) = 0;
    // The guest's settings, read anew (and checked to be the guest's); the driver's mounted
    // image follows them.
    virtual void thisGuest(Settings answer) = 0;
    // The image in the guest's CD-ROM drive as the last read of its settings found it.
    virtual std::optional<MountedMedia> mountedNow() const = 0;
    // Changes the settings read before (their digest goes along) by these pairs; `words` say
    // what was done, for sentences ("put an image in the guest's CD-ROM drive").
    virtual void changeSettings(const QJsonObject& settings, const QList<QPair<QString, QString>>& pairs,
                                const QString& words, Changed answer) = 0;
    // The guest's boot order from before this program changed it, as the KVM record keeps it.
    virtual std::optional<BootOrderWas> bootOrderWas() const = 0;
    // Keeps that record (or forgets it) with the KVM record; an error leaves the one kept.
    virtual base::Result<void> keepBootOrder(const std::optional<BootOrderWas>& was) = 0;
    // Stops the guest hard and follows it until it is seen stopped.
    virtual void stopGuest(Pressed answer) = 0;
    // Starts the guest ("already on" when it was running), the check run on its settings right
    // before the command goes out.
    virtual void startGuest(SettingsCheck check, Pressed answer) = 0;
};

} // namespace zorv::core::proxmox
