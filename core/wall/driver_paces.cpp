#include "core/wall/driver_paces.h"

namespace zorv::core {

ConsolePace ConsolePace::forVnc()
{
    ConsolePace pace;
    pace.lineOpening = 5000;
    pace.picturePace = 250;
    pace.lookedWindow = 2000;
    pace.sessionLasted = 5000;
    pace.settleDelay = 0;
    pace.idlePace = 10000;
    pace.usLayout = false;
    pace.name = QStringLiteral("the VNC server");
    return pace;
}

ConsolePace ConsolePace::forProxmox()
{
    ConsolePace pace;
    pace.givenBackAfter = 300000;
    pace.lineOpening = 8000;
    pace.picturePace = 250;
    pace.failureWaits = {15000, 60000, 300000, 900000};
    pace.settleDelay = 0;
    pace.largestMessage = 131136;
    return pace;
}

JetKvmPace::JetKvmPace() : otherWay(otherSchemeAddress) {}

DriverPaces::Given::Given() : otherWay(otherSchemeAddress) {}

DriverPaces::DriverPaces(const KvmdPace& base)
{
    jetKvm.connect = base.connect;
    jetKvm.wait = base.wait;
    jetKvm.transfer = base.transfer;
    jetKvm.troubleBase = base.askBackoffBase;
    jetKvm.troubleCeiling = base.askBackoffCeiling;
    jetKvm.wrongPasswordWait = base.wrongPasswordWait;
    jetKvm.retryWait = base.retryWait;
    jetKvm.lookEvery = base.lookEvery;

    jetKvm.pacing = base.pacing;
    redfish.pacing = base.pacing;
    vnc.pacing = base.pacing;
    proxmox.pacing = base.pacing;

    // 32-bit arithmetic, multiplying first and truncating toward zero, as the drivers expect.
    const std::int32_t slowWait = base.wait * 5 / 2;
    redfish.connect = base.connect;
    redfish.wait = base.transfer;
    redfish.transfer = slowWait;
    redfish.signInTime = slowWait;
    redfish.rootTime = 2 * slowWait;
    redfish.reachBackoffBase = base.askBackoffBase;
    redfish.reachBackoffCeiling = base.askBackoffCeiling;
    redfish.wrongPasswordWait = base.wrongPasswordWait;
    redfish.retryWait = base.retryWait;
    redfish.answeredWithin = base.signInCheckEvery;
    redfish.lookEvery = base.lookEvery * 4;
    redfish.staleLookEvery = base.lookEvery * 8 / 5;
    redfish.keepGoodFor = base.lookEvery * 18;
    redfish.keepCriticalFor = base.lookEvery * 120;

    kvmd = base;
}

DriverPaces DriverPaces::fromGiven(const Given& given)
{
    DriverPaces paces(given.kvmd);
    if (given.jetKvm)
        paces.jetKvm = *given.jetKvm;
    if (given.redfish)
        paces.redfish = *given.redfish;
    if (given.vnc) {
        paces.vnc = *given.vnc;
        if (!paces.vnc.pacing)
            paces.vnc.pacing = given.kvmd.pacing;
    }
    paces.jetKvm.otherWay = given.otherWay;
    return paces;
}

std::optional<QUrl> otherSchemeAddress(const QUrl& address)
{
    const QString scheme = address.scheme();
    const bool https = scheme == QLatin1String("https");
    if (!https && scheme != QLatin1String("http"))
        return std::nullopt;
    if (address.host().isEmpty())
        return std::nullopt;
    const int port = address.port();
    if (port != -1 && port != (https ? 443 : 80))
        return std::nullopt;
    QUrl other;
    other.setScheme(https ? QStringLiteral("http") : QStringLiteral("https"));
    other.setHost(address.host());
    if (!other.isValid())
        return std::nullopt;
    return other;
}

} // namespace zorv::core
