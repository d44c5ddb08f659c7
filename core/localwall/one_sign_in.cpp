#include "core/localwall/one_sign_in.h"

#include "base/wiped_text.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/make_driver.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/localwall/vnc_server_sign_in.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/driver_paces.h"

namespace zorv::core {

namespace {

const QString againShortly = QStringLiteral(" It is asked again shortly.");

// A driver that tries again by itself says so; one sign-in is not asked again.
base::Error onceOnly(base::Error error)
{
    QString message = error.messageText();
    if (!message.endsWith(againShortly))
        return error;
    message.chop(againShortly.size());
    return base::Error(error.codeText(), message);
}

} // namespace

OneSignIn::OneSignIn(const QString& kind, const Details& details)
    : kind(kind)
    , details(details)
{
}

OneSignIn::~OneSignIn() = default;

base::Result<std::unique_ptr<OneSignIn>> OneSignIn::make(const QString& kind, const Details& details,
    QString password, const DriverPaces& paces, TwinCheck twinCheck)
{
    std::unique_ptr<OneSignIn> made(new OneSignIn(kind, details));
    if (kind == QLatin1String("kvmd")) {
        const KvmdDevice::WayIn way{details.address, details.user, details.knownByCertificate, details.certificate};
        made->kvmd = std::make_unique<KvmdDevice>(way, std::move(password), paces.kvmd);
        connect(made->kvmd.get(), &OwnDevice::waitsForAnotherSignIn, made.get(), &OneSignIn::waitsForAnotherSignIn);
        return made;
    }
    if (kind == QLatin1String("jetkvm")) {
        const JetKvmDevice::Where where{details.address, details.knownByCertificate, details.certificate,
            details.number};
        made->jetKvm = std::make_unique<JetKvmDevice>(where, std::move(password), paces.jetKvm);
        if (twinCheck)
            made->jetKvm->setTwinCheck(std::move(twinCheck));
        connect(made->jetKvm.get(), &OwnDevice::waitsForAnotherSignIn, made.get(), &OneSignIn::waitsForAnotherSignIn);
        return made;
    }
    if (kind == QLatin1String("redfish")) {
        RedfishDevice::Where where{details.address, details.user, details.knownByCertificate, details.certificate,
            details.number, details.place, details.amongSeveral};
        // The device takes its own wiped copy; this one goes with the scope.
        made->redfish = std::make_unique<RedfishDevice>(std::move(where), password, paces.redfish);
        base::WipedText wiped(password);
        connect(made->redfish.get(), &OwnDevice::waitsForAnotherSignIn, made.get(), &OneSignIn::waitsForAnotherSignIn);
        return made;
    }
    if (kind == QLatin1String("vnc")) {
        made->vnc = std::make_unique<VncServerSignIn>(details.address.toString(QUrl::FullyEncoded),
            details.knownByCertificate, details.certificate, password, paces.vnc);
        connect(made->vnc.get(), &VncServerSignIn::waitsForAnotherSignIn, made.get(),
            &OneSignIn::waitsForAnotherSignIn);
        base::WipedText wiped(password);
        return made;
    }
    if (kind == QLatin1String("proxmox")) {
        const ProxmoxDevice::Guest guest{details.address, details.node, details.vmid, details.user,
                                         details.knownByCertificate, details.certificate, QString(), std::nullopt};
        // The device takes the password's characters and wipes them.
        made->proxmox = std::make_unique<ProxmoxDevice>(guest, password, paces.proxmox);
        connect(made->proxmox.get(), &OwnDevice::waitsForAnotherSignIn, made.get(), &OneSignIn::waitsForAnotherSignIn);
        return made;
    }
    base::WipedText wiped(password);
    return base::Error("invalid", "This program does not speak to that family of device itself.");
}

void OneSignIn::forgetPacing(const QString& kind, const Details& details, const QString& password,
    const DriverPaces& paces)
{
    const auto pacingOf = [](const std::shared_ptr<SignInPacing>& pacing) -> SignInPacing& {
        return pacing ? *pacing : SignInPacing::shared();
    };
    if (kind == QLatin1String("kvmd")) {
        const KvmdDevice::WayIn way{details.address, details.user, details.knownByCertificate, details.certificate};
        KvmdDevice::forgetSignIns(way, password, paces.kvmd);
    } else if (kind == QLatin1String("redfish")) {
        const RedfishDevice::Where where{details.address, details.user, details.knownByCertificate,
            details.certificate, details.number, details.place, details.amongSeveral};
        RedfishDevice::forgetPacingOf(where, password, paces.redfish);
    } else if (kind == QLatin1String("jetkvm")) {
        pacingOf(paces.jetKvm.pacing).forgetSecret(details.address, QString(), password);
    } else if (kind == QLatin1String("vnc")) {
        const QUrl rebuilt(details.address.toString(QUrl::FullyEncoded));
        pacingOf(paces.vnc.pacing).forgetSecret(rebuilt, QString(), password);
    } else if (kind == QLatin1String("proxmox")) {
        pacingOf(paces.proxmox.pacing).forgetSecret(details.address, details.user, password);
    }
}

void OneSignIn::identify(std::function<void(base::Result<Said>)> answer)
{
    const auto passOn = [answer](base::Result<SignedInAs> identity) {
        if (!identity)
            return answer(onceOnly(identity.error()));
        answer(Said{identity->model, identity->version, identity->name, identity->number, identity->machine,
            identity->place, identity->amongSeveral});
    };
    if (jetKvm) {
        return jetKvm->identify([answer](base::Result<JetKvmDevice::Identity> identity) {
            if (!identity)
                return answer(onceOnly(identity.error()));
            Said said;
            said.firstText = identity->model;
            said.secondText = identity->version;
            said.number = identity->number;
            answer(std::move(said));
        });
    }
    if (redfish) {
        // What the driver learned of its server while it judged it is what the card keeps.
        return redfish->identify([this, answer](base::Result<RedfishDevice::Identity> identity) {
            if (!identity)
                return answer(onceOnly(identity.error()));
            const RedfishDevice::Told told = redfish->told();
            Said said;
            said.firstText = identity->model;
            said.secondText = identity->version;
            said.name = identity->hostName;
            // The server's own number is the card's: the same server at a second address is the
            // same device.
            said.number = identity->machine;
            said.machine = told.machine;
            said.place = told.place;
            said.amongSeveral = told.amongSeveral;
            answer(std::move(said));
        });
    }
    if (vnc)
        return vnc->identify(passOn);
    if (proxmox) {
        return proxmox->identify([this, answer = std::move(answer)](base::Result<ProxmoxDevice::Identity> identity) {
            if (!identity)
                return answer(onceOnly(identity.error()));
            Said said;
            said.firstText = identity->model;
            said.secondText = identity->version;
            said.name = identity->name;
            // The machine id read from the guest's settings is its number; the one the device
            // keeps (set by that same read when the record kept none) is its machine.
            said.number = identity->machine;
            said.machine = proxmox->knownMachine();
            answer(std::move(said));
        });
    }
    kvmd->identify([answer = std::move(answer)](base::Result<KvmdDevice::Identity> identity) {
        if (!identity)
            return answer(onceOnly(identity.error()));
        Said said;
        said.firstText = identity->model;
        said.secondText = identity->version;
        said.name = identity->hostname;
        answer(std::move(said));
    });
}

} // namespace zorv::core
