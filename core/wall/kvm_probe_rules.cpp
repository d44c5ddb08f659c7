#include "core/wall/kvm_probe.h"

#include "core/net/http_response_reader.h"
#include "core/net/tls_checks.h"
#include "core/rules/kvm_address.h"
#include "core/rules/vnc_address.h"
#include "core/store/own_kvm.h"
#include "core/wall/driver_paces.h"

namespace zorv::core {

namespace {

const QString httpsOnlyFirst = QStringLiteral("This KVM answers on HTTPS: its plain address sends everybody to ");
const QString httpsOnlyThen = QStringLiteral(". To use it there, type ");
const QString inTheClearFirst = QStringLiteral("A VNC server answers at this address unencrypted, where https:// was "
                                               "typed, so nothing was sent to it. Unencrypted, it is ");

} // namespace

QString KvmProbe::kindWord(int family)
{
    switch (family) {
    case 0: return QStringLiteral("kvmd");
    case 1: return QStringLiteral("jetkvm");
    case 2: return QStringLiteral("redfish");
    default: return {};
    }
}

std::optional<int> KvmProbe::familyOfKind(const QString& kind)
{
    for (int family = 0; family < 3; ++family) {
        if (kind == kindWord(family))
            return family;
    }
    return std::nullopt;
}

QString KvmProbe::familyTitle(int family)
{
    if (family == 2)
        return QStringLiteral("server's management controller (BMC)");
    if (family == 1)
        return QStringLiteral("JetKVM");
    return QStringLiteral("GL.iNet Comet / PiKVM");
}

base::Error KvmProbe::foundError(const Found& found)
{
    if (found.family == 3 && found.httpsAddress)
        return httpsOnlyError(*found.httpsAddress);
    if (found.family == 3 && found.vncAddress)
        return vncServerError(*found.vncAddress);
    // An answer refused as this program reads HTTP is told in the words every request's is.
    if (found.family == 3 && !found.notHttp.isEmpty())
        return base::Error(QStringLiteral("bad_response"), http::notHttpAsRead(found.notHttp));
    return familyError(found.family);
}

base::Error KvmProbe::vncServerError(const QString& vncAddress)
{
    return base::Error(QStringLiteral("vnc_server"),
        QStringLiteral("A VNC server answers at this address, not a KVM. To have it on the wall, add it as a VNC "
                       "server: ")
            + vncAddress);
}

base::Error KvmProbe::familyError(int family)
{
    if (family == 3)
        return base::Error("not_a_kvm", "Something answers at this address, but it is not a KVM that this program speaks to");
    if (family == 5)
        return tlsDamaged();
    return base::Error("unreachable", "Device is unreachable");
}

void KvmProbe::pinAsFound(OwnKvm& record, const QUrl& address, const Found& found)
{
    record.known_by_certificate =
        address.scheme() == QLatin1String("https") && !found.onWindowsWord && !found.certificate.isEmpty();
    record.certificate = record.known_by_certificate ? found.certificate : QByteArray();
}

base::Error KvmProbe::otherFamilyError(int foundFamily, const QString& recordKind, bool mayStay)
{
    const QString found = familyTitle(foundFamily);
    const std::optional<int> recordFamily = familyOfKind(recordKind);
    const QString record = recordFamily ? familyTitle(*recordFamily) : recordKind;
    QString message = QStringLiteral("A %1 answers at this address, and this KVM is on the wall as a %2. ").arg(found, record);
    if (mayStay)
        message += QStringLiteral("To have the %1 here, add it as a KVM of its own.").arg(found);
    else
        message += QStringLiteral("To have the %1 here, remove this KVM from the wall and add the %1 as a KVM of its own.").arg(found);
    return base::Error(QStringLiteral("other_family"), message);
}

std::optional<QUrl> KvmProbe::httpsRedirect(const QUrl& asked, int status, const QByteArray& location)
{
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    if (asked.scheme() != QLatin1String("http") || asked.host().isEmpty())
        return std::nullopt;
    const QUrl to(QString::fromLatin1(location.trimmed()), QUrl::StrictMode);
    if (!to.isValid() || to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (to.host().compare(asked.host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QUrl https;
    https.setScheme(QStringLiteral("https"));
    https.setHost(asked.host());
    if (to.port() != -1 && to.port() != 443)
        https.setPort(to.port());
    const base::Result<QUrl> normal = parseAddress(https.toString(QUrl::FullyEncoded));
    if (!normal.ok() || !normal->isValid() || normal->scheme() != QLatin1String("https"))
        return std::nullopt;
    return normal.value();
}

base::Error KvmProbe::httpsOnlyError(const QUrl& httpsAddress)
{
    const QString address = httpsAddress.toString(QUrl::FullyEncoded);
    return base::Error(QStringLiteral("https_only"), httpsOnlyFirst + address + httpsOnlyThen + address);
}

std::optional<QUrl> KvmProbe::httpsAddressFromRefusal(const base::Error& error)
{
    if (error.code != "https_only")
        return std::nullopt;
    const QString message = error.messageText();
    if (!message.startsWith(httpsOnlyFirst))
        return std::nullopt;
    const qsizetype then = message.indexOf(httpsOnlyThen, httpsOnlyFirst.size());
    if (then < 0)
        return std::nullopt;
    const QString first = message.mid(httpsOnlyFirst.size(), then - httpsOnlyFirst.size());
    const QString second = message.mid(then + httpsOnlyThen.size());
    if (first != second)
        return std::nullopt;
    const base::Result<QUrl> address = parseAddress(first);
    if (!address.ok() || address->scheme() != QLatin1String("https") || address->toString(QUrl::FullyEncoded) != first)
        return std::nullopt;
    return address.value();
}

base::Error KvmProbe::vncInTheClearError(const QString& vncAddress)
{
    return base::Error(QStringLiteral("vnc_in_the_clear"), inTheClearFirst + vncAddress);
}

base::Result<QString> KvmProbe::vncServerToAdd(const Found& found, bool httpsTyped)
{
    const QString address = found.vncAddress.value_or(QString());
    if (httpsTyped && !vnc::hostAndPort(address).tls)
        return vncInTheClearError(address);
    return address;
}

std::optional<QString> KvmProbe::vncAddressFromRefusal(const base::Error& error)
{
    if (error.code != "vnc_in_the_clear" || !error.messageText().startsWith(inTheClearFirst))
        return std::nullopt;
    const QString address = error.messageText().mid(inTheClearFirst.size());
    const base::Result<QString> read = vnc::parseAddress(address);
    if (!read.ok() || read.value() != address || vnc::hostAndPort(address).tls)
        return std::nullopt;
    return address;
}

std::optional<QUrl> KvmProbe::otherScheme(const QUrl& address)
{
    return otherSchemeAddress(address);
}

} // namespace zorv::core
