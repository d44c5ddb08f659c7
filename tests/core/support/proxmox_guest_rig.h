#pragma once

#include "core/drivers/proxmox/proxmox_guest_side.h"
#include "core/drivers/proxmox/proxmox_requests.h"

#include <QUrl>

#include <memory>

namespace zorv::test {

// One guest of the fake Proxmox host as its driver shows it to the guest's console and media:
// the guest's state is what the test sets, its requests go to the fake through a real
// ProxmoxRequests under the guest's node and number (no following, no identity check beyond
// what the test sets), presses end when the fake shows the guest in the wanted state.
class ProxmoxGuestRig : public core::proxmox::GuestSide {
public:
    ProxmoxGuestRig(const QUrl& address, const QByteArray& pin, const QString& node, qint64 vmid,
                    const core::ProxmoxPace& paces = {});
    ~ProxmoxGuestRig() override;

    core::ProxmoxRequests& road() override { return *requests; }
    QString node() const override { return guestNode; }
    qint64 vmid() const override { return guestNumber; }
    QString machine() const override { return machineId; }
    std::optional<base::Error> identityFailure() const override { return identity; }
    std::optional<core::Status> lastStatus() const override { return status; }
    std::optional<bool> runningSeen() const override { return running; }
    void sawGuest(const core::proxmox::GuestState& state) override;
    void lookSoon() override { ++looksAsked; }

    void ofTheGuest(const Ask& ask, Data answer) override;
    void sameGuest(std::function<void(base::Result<quint64>)> answer) override;
    void thisGuest(Settings answer) override;
    std::optional<core::MountedMedia> mountedNow() const override { return mounted; }
    void changeSettings(const QJsonObject& settings, const QList<QPair<QString, QString>>& pairs,
                        const QString& words, Changed answer) override;
    std::optional<core::BootOrderWas> bootOrderWas() const override { return kept; }
    base::Result<void> keepBootOrder(const std::optional<core::BootOrderWas>& was) override;
    void stopGuest(Pressed answer) override;
    void startGuest(SettingsCheck check, Pressed answer) override;

    // What the test sets and reads.
    QString guestNode;
    qint64 guestNumber = 0;
    QString machineId;
    std::optional<base::Error> identity;
    std::optional<core::Status> status;
    std::optional<bool> running;
    std::optional<core::MountedMedia> mounted;
    QList<core::proxmox::GuestState> seen;
    int looksAsked = 0;
    std::optional<core::BootOrderWas> kept;
    // The keeper's refusal, when set.
    std::optional<base::Error> keeperRefuses;
    // Commands asked: "stop", "start".
    QStringList pressed;

private:
    void request(const QByteArray& method, const QString& path, const QByteArray& body, const QString& what, Data answer);
    // Follows the command's task until it ends.
    void waitFor(const QString& upid, const QString& state, int triesLeft, Pressed answer);

    std::unique_ptr<core::ProxmoxRequests> requests;
};

} // namespace zorv::test
