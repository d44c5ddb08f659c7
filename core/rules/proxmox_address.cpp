#include "core/rules/proxmox_address.h"

#include "core/rules/kvm_address.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

namespace zorv::core::proxmox {

namespace {

constexpr qsizetype longestAddress = 2048;
constexpr qsizetype longestQuoted = 200;
constexpr qsizetype longestTokenId = 64;
constexpr qint64 lowestGuest = 100;
constexpr qint64 highestGuest = 999999999;
const QLatin1String apiPort(":8006");

QString quoted(const QString& trimmed)
{
    return QLatin1Char('"') + trimmed.left(longestQuoted) + QLatin1Char('"');
}

base::Error notProxmox(const QString& trimmed)
{
    return base::Error(QStringLiteral("invalid"), QStringLiteral("Not a Proxmox address: ") + quoted(trimmed));
}

base::Error notAGuest(const QString& trimmed)
{
    return base::Error(QStringLiteral("invalid"), QStringLiteral("Not a Proxmox guest's address: ") + quoted(trimmed));
}

base::Error aContainer()
{
    return base::Error("invalid", "A container's console is not shown on the wall yet: only virtual machines");
}

base::Error aContainerOrNode()
{
    return base::Error("invalid", "A container's or a node's console is not shown on the wall yet: only virtual machines");
}

// What follows the host part, taken apart.
struct Rest {
    QString path;
    QString query;
    QString fragment;
};

Rest restOf(QStringView after)
{
    Rest rest;
    const qsizetype hash = after.indexOf(QLatin1Char('#'));
    QStringView before = after;
    if (hash >= 0) {
        rest.fragment = after.mid(hash + 1).toString();
        before = after.first(hash);
    }
    const qsizetype question = before.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        rest.query = before.mid(question + 1).toString();
        before = before.first(question);
    }
    rest.path = before.toString();
    return rest;
}

bool hasPort(QStringView hostPart)
{
    if (hostPart.startsWith(QLatin1Char(':')))
        return false;
    const qsizetype bracket = hostPart.lastIndexOf(QLatin1Char(']'));
    return hostPart.mid(bracket < 0 ? 0 : bracket).contains(QLatin1Char(':'));
}

// The guest is taken when its number and node have their forms.
base::Result<Address> guestAt(Address address, const QString& node, QStringView number, const QString& trimmed)
{
    const std::optional<qint64> vmid = guestNumber(number);
    if (!vmid || (!node.isEmpty() && !isNodeName(node)))
        return notAGuest(trimmed);
    address.node = node;
    address.vmid = vmid;
    return address;
}

std::optional<QStringView> queryItem(QStringView query, QLatin1String key)
{
    for (QStringView item : query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QStringView name = equals < 0 ? item : item.first(equals);
        if (name == key)
            return equals < 0 ? QStringView() : item.mid(equals + 1);
    }
    return std::nullopt;
}

QString percentDecoded(QStringView text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

base::Result<Address> guestOfConsole(Address address, const Rest& rest, const QString& trimmed)
{
    if (const auto vmid = queryItem(rest.query, QLatin1String("vmid"))) {
        const auto console = queryItem(rest.query, QLatin1String("console"));
        if (console && *console != QLatin1String("kvm"))
            return aContainerOrNode();
        const auto node = queryItem(rest.query, QLatin1String("node"));
        return guestAt(address, node ? percentDecoded(*node) : QString(), *vmid, trimmed);
    }
    if (!rest.fragment.isEmpty()) {
        static const QRegularExpression page(QStringLiteral("=(qemu|lxc)/([0-9]+)"));
        const QRegularExpressionMatch match = page.match(percentDecoded(rest.fragment));
        if (match.hasMatch()) {
            if (match.capturedView(1) == QLatin1String("lxc"))
                return aContainer();
            return guestAt(address, QString(), match.capturedView(2), trimmed);
        }
    }
    return address;
}

base::Result<Address> readAddress(const QString& text, bool typed)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return base::Error("invalid", "No address");
    if (trimmed.size() > longestAddress)
        return notProxmox(trimmed);

    QStringView after(trimmed);
    const qsizetype schemeEnd = trimmed.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        if (QStringView(trimmed).first(schemeEnd).compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            return base::Error(QStringLiteral("invalid"), QStringLiteral("Not a Proxmox address: ") + quoted(trimmed)
                                                               + QStringLiteral(" (its API is spoken over HTTPS only)"));
        after = after.mid(schemeEnd + 3);
    }

    qsizetype hostEnd = 0;
    while (hostEnd < after.size() && after[hostEnd] != QLatin1Char('/') && after[hostEnd] != QLatin1Char('?')
           && after[hostEnd] != QLatin1Char('#'))
        ++hostEnd;
    QString hostPart = after.first(hostEnd).toString();
    const Rest rest = restOf(after.mid(hostEnd));
    if (hostPart.isEmpty() || hostPart.contains(QLatin1Char('@')))
        return notProxmox(trimmed);
    if (typed && !hasPort(hostPart))
        hostPart += apiPort;

    const base::Result<QUrl> host = parseAddress(QStringLiteral("https://") + hostPart);
    if (!host)
        return notProxmox(trimmed);
    Address address;
    address.host = host.value();

    const QStringList pieces = rest.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    switch (pieces.size()) {
    case 0:
        return guestOfConsole(address, rest, trimmed);
    case 1:
        return guestAt(address, QString(), pieces[0], trimmed);
    case 2:
        if (!isNodeName(pieces[0]))
            return notAGuest(trimmed);
        return guestAt(address, pieces[0], pieces[1], trimmed);
    case 4:
        if (pieces[0] != QLatin1String("nodes"))
            return notAGuest(trimmed);
        if (pieces[2] == QLatin1String("lxc"))
            return aContainer();
        if (pieces[2] != QLatin1String("qemu") || !isNodeName(pieces[1]))
            return notAGuest(trimmed);
        return guestAt(address, pieces[1], pieces[3], trimmed);
    default:
        return notAGuest(trimmed);
    }
}

bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

} // namespace

base::Result<Address> readTypedAddress(const QString& text)
{
    return readAddress(text, true);
}

base::Result<Address> readFileAddress(const QString& text)
{
    return readAddress(text, false);
}

QString guestPath(const QUrl& host, const QString& node, qint64 vmid)
{
    return host.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash) + QStringLiteral("/nodes/") + node
           + QStringLiteral("/qemu/") + QString::number(vmid);
}

std::optional<qint64> guestNumber(QStringView text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value < lowestGuest || value > highestGuest)
        return std::nullopt;
    return value;
}

bool isTokenId(QStringView text)
{
    if (text.size() > longestTokenId)
        return false;
    static const QRegularExpression form(QStringLiteral(
        "\\A[A-Za-z0-9._+-]{1,64}@[A-Za-z][A-Za-z0-9._-]{0,31}![A-Za-z][A-Za-z0-9._-]{0,63}\\z"));
    return form.match(text).hasMatch();
}

bool isTokenSecret(QStringView text)
{
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return form.match(text).hasMatch();
}

base::Error tokenFormError()
{
    return base::Error("invalid", "The user name is to be an API token's ID (user@realm!token) and the password its secret");
}

base::WipedBytes authorizationOf(QStringView tokenId, QStringView secret)
{
    if (!isAscii(tokenId) || !isAscii(secret))
        return base::WipedBytes();
    const QLatin1String lead("PVEAPIToken=");
    base::WipedBytes value(lead.size() + tokenId.size() + 1 + secret.size() + 1);
    value.append(QByteArrayView(lead.data(), lead.size()));
    char unit = 0;
    for (const QChar c : tokenId) {
        unit = char(c.unicode());
        value.append(QByteArrayView(&unit, 1));
    }
    value.append("=");
    for (const QChar c : secret) {
        unit = char(c.unicode());
        value.append(QByteArrayView(&unit, 1));
    }
    unit = 0;
    return value;
}

} // namespace zorv::core::proxmox
