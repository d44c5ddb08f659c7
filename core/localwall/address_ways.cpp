#include "core/localwall/address_ways.h"

#include "core/rules/kvm_address.h"

namespace zorv::core {

namespace {

bool isHttps(const QUrl& url)
{
    return url.scheme() == u"https";
}

bool isJetKvm(const KvmProbe::Found& found)
{
    return found.family == 1 && !found.refusal;
}

QString written(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// How the refusal begins, by what the user is doing with the device.
QString leadOf(const std::optional<QUrl>& current, const QUrl& other, bool jetKvmWords)
{
    if (!current)
        return jetKvmWords ? QStringLiteral("To add the JetKVM") : QStringLiteral("To add it that way");
    if (written(*current) == written(other))
        return jetKvmWords ? QStringLiteral("To keep the JetKVM over plain HTTP")
                           : QStringLiteral("To keep it over plain HTTP");
    return jetKvmWords ? QStringLiteral("To move the JetKVM there over plain HTTP")
                       : QStringLiteral("To move it there over plain HTTP");
}

} // namespace

std::optional<QUrl> otherWayOf(const QString& typed, const QUrl& address)
{
    if (typed.contains(u"://"))
        return KvmProbe::otherScheme(address);
    const base::Result<QUrl> plain = parseAddress(QStringLiteral("http://") + typed.trimmed());
    if (!plain.ok() || plain.value().host(QUrl::FullyDecoded) != address.host(QUrl::FullyDecoded))
        return std::nullopt;
    return plain.value();
}

AddressWays waysOf(const QString& typed, const QUrl& address, const OtherScheme& otherScheme)
{
    AddressWays ways;
    ways.address = address;
    ways.schemeTyped = typed.contains(u"://");
    if (ways.schemeTyped)
        ways.other = otherScheme ? otherScheme(address) : std::nullopt;
    else
        ways.other = otherWayOf(typed, address);
    if (ways.other && *ways.other == address)
        ways.other.reset();
    ways.portTyped = !ways.schemeTyped && (address.port() != -1 || (ways.other && ways.other->port() != -1));
    return ways;
}

base::Result<ChosenWay> chooseWay(const AddressWays& ways, const std::optional<QUrl>& current)
{
    const bool https = isHttps(ways.address);
    const bool otherDiffers = ways.other && *ways.other != ways.address;
    if (https && (ways.found.family == 5 || isJetKvm(ways.found)))
        return ChosenWay{ways.address, ways.found};
    if (otherDiffers && isHttps(*ways.other) && isJetKvm(ways.otherFound))
        return ChosenWay{*ways.other, ways.otherFound};
    if (https && otherDiffers && !isHttps(*ways.other) && isJetKvm(ways.otherFound)) {
        if (ways.found.family != 4)
            return ChosenWay{ways.address, ways.found};
        const QUrl& other = *ways.other;
        if (ways.schemeTyped)
            return base::Error(QStringLiteral("plain_only"),
                QStringLiteral("Nothing answers over HTTPS at this address, but a JetKVM answers over plain HTTP. ")
                    + leadOf(current, other, false) + QStringLiteral(", type ") + written(other));
        if (!ways.portTyped && !ways.found.allRefused)
            return base::Error(QStringLiteral("plain_only"),
                QStringLiteral("A JetKVM answers over plain HTTP at this address, and something on its HTTPS port "
                               "did not answer in time. %1, type %2. For the device on HTTPS, type %3 and try again.")
                    .arg(leadOf(current, other, true), written(other), written(ways.address)));
        return ChosenWay{other, ways.otherFound};
    }
    return ChosenWay{ways.address, ways.found};
}

} // namespace zorv::core
