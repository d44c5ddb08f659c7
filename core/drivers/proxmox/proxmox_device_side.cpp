// The guest's console and virtual media on the device: what the device tells them of the
// guest, and the device's operations that they carry out.
#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_console.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_guest_side.h"
#include "core/drivers/proxmox/proxmox_media.h"

#include <QIODevice>

namespace zorv::core {

class ProxmoxDevice::Side : public proxmox::GuestSide {
public:
    explicit Side(ProxmoxDevice& device) : device(device) {}

    ProxmoxRequests& road() override { return device.requests; }
    QString node() const override { return device.guest.node; }
    qint64 vmid() const override { return device.guest.vmid; }
    QString machine() const override { return device.identity.machine(); }
    std::optional<base::Error> identityFailure() const override { return device.identity.failure(); }
    std::optional<Status> lastStatus() const override { return device.lastStatus; }
    std::optional<bool> runningSeen() const override { return device.runningSeen; }

    void sawGuest(const proxmox::GuestState& state) override
    {
        if (state.running == false) {
            device.runningSeen = false;
            device.bootMoment.reset();
        } else if (state.running == true && state.uptime && *state.uptime != 0) {
            device.bootMoment = device.now() - *state.uptime * 1000;
        }
    }

    void lookSoon() override { device.lookAgainSoon(); }

    void ofTheGuest(const Ask& ask, Data answer) override
    {
        ProxmoxDevice::Ask out;
        out.method = ask.method;
        out.path = ask.path;
        out.underGuest = true;
        out.body = ask.body;
        out.plainBody = ask.plainBody;
        out.holdsFailure = false;
        out.changes = ask.changes;
        out.generation = ask.generation;
        device.ofTheGuest(out, ask.phrase, std::move(answer));
    }

    void sameGuest(std::function<void(base::Result<quint64>)> answer) override
    {
        auto under = std::make_shared<std::optional<quint64>>();
        QPointer<ProxmoxDevice> self(&device);
        device.sameGuest(
            false,
            [self, under, answer](base::Result<void> same) {
                if (!same)
                    return answer(same.error());
                answer(under->value_or(self ? self->generation() : 0));
            },
            std::nullopt, [under](const QJsonValue&, quint64 generation) { *under = generation; });
    }

    void thisGuest(Settings answer) override { device.thisGuest(std::move(answer)); }

    std::optional<MountedMedia> mountedNow() const override
    {
        return device.identity.failure() ? std::nullopt : device.mountedNow;
    }

    void changeSettings(const QJsonObject& settings, const QList<QPair<QString, QString>>& pairs, const QString& words,
                        Changed answer) override
    {
        device.changeSettings(settings, pairs, words, std::move(answer));
    }

    std::optional<BootOrderWas> bootOrderWas() const override { return device.bootOrderWas; }

    base::Result<void> keepBootOrder(const std::optional<BootOrderWas>& was) override
    {
        return device.keepBootOrder(was);
    }

    void stopGuest(Pressed answer) override { device.act(Action(QStringLiteral("atx_power_long")), std::move(answer)); }

    void startGuest(SettingsCheck check, Pressed answer) override
    {
        device.pressButton(
            QStringLiteral("power_on"),
            [check](const QJsonValue& settings) { return check ? check(settings.toObject()) : std::nullopt; },
            std::move(answer));
    }

private:
    ProxmoxDevice& device;
};

void ProxmoxDevice::makeParts()
{
    side = std::make_unique<Side>(*this);
    console = std::make_unique<ProxmoxConsole>(*side, paces);
    media = std::make_unique<ProxmoxMedia>(*side, paces);
}

void ProxmoxDevice::askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer)
{
    console->askSnapshot(width, std::move(answer));
}

void ProxmoxDevice::stop()
{
    console->stopTyping();
}

std::unique_ptr<OwnLive> ProxmoxDevice::makeLive()
{
    return console->makeLive();
}

std::optional<MediaOffers> ProxmoxDevice::mediaWays() const
{
    return ProxmoxMedia::offers();
}

void ProxmoxDevice::askMedia(std::function<void(base::Result<MediaList>)> answer)
{
    media->askMedia(std::move(answer));
}

void ProxmoxDevice::mountMedia(const MediaMount& mount, std::function<void(base::Result<MediaDone>)> answer)
{
    media->mountMedia(mount, std::move(answer));
}

void ProxmoxDevice::unmountMedia(const QString& what, std::function<void(base::Result<MediaDone>)> answer)
{
    media->unmountMedia(what, std::move(answer));
}

void ProxmoxDevice::deleteMedia(const QString&, std::function<void(base::Result<MediaDone>)> answer)
{
    media->deleteMedia(std::move(answer));
}

std::function<void()> ProxmoxDevice::uploadMedia(const QString&, std::unique_ptr<QIODevice> file,
                                                 std::function<void(base::Result<MediaUploaded>)> answer)
{
    return media->uploadMedia(std::move(file), std::move(answer));
}

} // namespace zorv::core
