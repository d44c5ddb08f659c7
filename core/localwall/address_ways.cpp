#include "core/localwall/address_ways.h"

#include "core/rules/kvm_address.h"

namespace zorv::core {

namespace {

bool isHttps(const QUrl& url)
{
    return url.scheme() == u"https";
}

// A KVM of a family this program speaks to answered, its certificate not refused. The other way
// is asked the JetKVM question alone, so only a JetKVM answers there, unless it was asked again
// in full (secondWayOf).
bool isKvm(const KvmProbe::Found& found)
{
    return !KvmProbe::kindWord(found.family).isEmpty() && !found.refusal;
}

// "a JetKVM", "a GL.iNet Comet / PiKVM", as the refusals name what answered.
QString aFamily(const KvmProbe::Found& found)
{
    return QStringLiteral("a ") + KvmProbe::familyTitle(found.family);
}

QString written(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// How the refusal begins, by what the user is doing with the device; `title` names the device
// ("JetKVM"), or is empty for "it".
QString leadOf(const std::optional<QUrl>& current, const QUrl& other, const QString& title)
{
    const QString it = title.isEmpty() ? QStringLiteral("it") : QStringLiteral("the ") + title;
    if (!current)
        return title.isEmpty() ? QStringLiteral("To add it that way") : QStringLiteral("To add ") + it;
    if (written(*current) == written(other))
        return QStringLiteral("To keep ") + it + QStringLiteral(" over plain HTTP");
    return QStringLiteral("To move ") + it + QStringLiteral(" there over plain HTTP");
}

// Nothing usable answered: no family this program speaks to, no VNC server, no redirect to
// HTTPS, no refused certificate, and TLS was spoken where it was wanted.
bool nothingUsable(const KvmProbe::Found& found)
{
    return (found.family == 3 || found.family == 4) && !found.refusal && !found.vncAddress && !found.httpsAddress;
}

// The same host and port under the other of "http" and "https", in its normal form.
std::optional<QUrl> samePortOtherScheme(const QUrl& address)
{
    const bool https = isHttps(address);
    QUrl other = address;
    other.setScheme(https ? QStringLiteral("http") : QStringLiteral("https"));
    other.setPort(address.port(https ? 443 : 80));
    const base::Result<QUrl> read = parseAddress(written(other));
    if (!read.ok())
        return std::nullopt;
    return read.value();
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
    if (https && (ways.found.family == 5 || isKvm(ways.found)))
        return ChosenWay{ways.address, ways.found};
    if (otherDiffers && isHttps(*ways.other) && isKvm(ways.otherFound))
        return ChosenWay{*ways.other, ways.otherFound};
    if (https && otherDiffers && !isHttps(*ways.other) && isKvm(ways.otherFound)) {
        if (ways.found.family != 4)
            return ChosenWay{ways.address, ways.found};
        const QUrl& other = *ways.other;
        // Only a JetKVM, which answers over plain HTTP as it comes, is taken there unasked.
        if (ways.schemeTyped || ways.otherFound.family != 1)
            return base::Error(QStringLiteral("plain_only"),
                QStringLiteral("Nothing answers over HTTPS at this address, but %1 answers over plain HTTP. ")
                        .arg(aFamily(ways.otherFound))
                    + leadOf(current, other, QString()) + QStringLiteral(", type ") + written(other));
        if (!ways.portTyped && !ways.found.allRefused)
            return base::Error(QStringLiteral("plain_only"),
                QStringLiteral("%1 answers over plain HTTP at this address, and something on its HTTPS port "
                               "did not answer in time. %2, type %3. For the device on HTTPS, type %4 and try again.")
                    .arg(aFamily(ways.otherFound).replace(0, 1, u'A'),
                        leadOf(current, other, KvmProbe::familyTitle(ways.otherFound.family)), written(other),
                        written(ways.address)));
        return ChosenWay{other, ways.otherFound};
    }
    return ChosenWay{ways.address, ways.found};
}

std::optional<QUrl> secondWayOf(const AddressWays& ways, const KvmProbe::Found& chosen)
{
    if (!nothingUsable(chosen))
        return std::nullopt;
    // The other way answered HTTP, though not as a JetKVM: asked in full, it may be another
    // family.
    if (ways.other && ways.otherFound.family == 3 && nothingUsable(ways.otherFound))
        return ways.other;
    // An HTTPS port that answered the handshake with what is no TLS, as a server over plain HTTP
    // does: that port asked over plain HTTP tells whether a KVM answers there, which alone is
    // offered that way.
    if (isHttps(ways.address) && ways.found.noTls) {
        const std::optional<QUrl> same = samePortOtherScheme(ways.address);
        if (same && same != ways.other)
            return same;
    }
    // Typed http://, and what took the connection soon gave no HTTP answer of a KVM: a device
    // over HTTPS at that very port reads a plain question as no TLS. One silent until a time limit
    // is not asked again.
    if (ways.schemeTyped && !isHttps(ways.address) && ways.found.connected && !ways.found.allRefused
        && !ways.found.givenUp) {
        const std::optional<QUrl> same = samePortOtherScheme(ways.address);
        if (same && same != ways.other)
            return same;
    }
    return std::nullopt;
}

std::optional<QUrl> plainAddressFromRefusal(const base::Error& error)
{
    if (error.code != "plain_only")
        return std::nullopt;
    // The address to type comes after ", type " (the first one named, in the refusal that names
    // the HTTPS way too), up to the sentence's end.
    const QString message = error.messageText();
    const QString before = QStringLiteral(", type ");
    const qsizetype at = message.indexOf(before);
    if (at < 0)
        return std::nullopt;
    QString text = message.mid(at + before.size());
    const qsizetype end = text.indexOf(QStringLiteral(". "));
    if (end >= 0)
        text.truncate(end);
    const base::Result<QUrl> address = parseAddress(text);
    if (!address.ok() || isHttps(address.value()) || written(address.value()) != text)
        return std::nullopt;
    return address.value();
}

} // namespace zorv::core
