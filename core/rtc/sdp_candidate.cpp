// Judging a remote ICE candidate and writing it anew, and the loopback test of an address.
#include "core/rtc/sdp_lines.h"
#include "core/rtc/sdp_text.h"

#include <QHostAddress>
#include <QUrl>

namespace zorv::core::sdp {

namespace {

Judged verdict(int value)
{
    return Judged{value, {}};
}

// Bytes 33 to 126 and single spaces, a space only between two other bytes.
bool spacedSoundly(QByteArrayView rest)
{
    if (rest.isEmpty() || rest.front() == ' ' || rest.back() == ' ')
        return false;
    char before = 0;
    for (char c : rest) {
        if (c == ' ' ? before == ' ' : (quint8(c) < 33 || quint8(c) > 126))
            return false;
        before = c;
    }
    return true;
}

bool foundationFits(QByteArrayView foundation)
{
    return !foundation.isEmpty() && foundation.size() <= 32
        && every(foundation, [](char c) { return isLetterOrDigit(c) || c == '+' || c == '/'; });
}

bool isOneOf(QByteArrayView type)
{
    return type == "host" || type == "srflx" || type == "prflx" || type == "relay";
}

// A dotted part with a leading zero ("010") reads as octal to some parsers: refused.
bool leadingZeros(QByteArrayView address)
{
    if (!address.contains('.'))
        return false;
    const qsizetype colon = address.lastIndexOf(':');
    for (QByteArrayView part : pieces(address.sliced(colon + 1), '.'))
        if (part.size() > 1 && part.front() == '0')
            return true;
    return false;
}

bool shapedAsAddress(QByteArrayView address)
{
    const QList<QByteArrayView> parts = pieces(address, '.');
    if (parts.size() == 4) {
        bool dotted = true;
        for (QByteArrayView part : parts)
            dotted = dotted && decimal(part, 3).has_value();
        if (dotted)
            return true;
    }
    return address.contains(':') && every(address, [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

// An IPv6 address that carries an IPv4 address (::ffff:a.b.c.d) is that IPv4 address.
QHostAddress unmapped(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0)
            return address;
    if (bytes[10] != 0xFF || bytes[11] != 0xFF)
        return address;
    return QHostAddress((quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16) | (quint32(bytes[14]) << 8) | bytes[15]);
}

bool unusable(const QHostAddress& address, bool loopbackAllowed)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        if ((address.toIPv4Address() >> 24) == 0)
            return true;
    } else if (address != QHostAddress(QHostAddress::LocalHostIPv6)) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        bool zeros = true;
        for (int i = 0; i < 12; ++i)
            zeros = zeros && bytes[i] == 0;
        if (zeros)
            return true;
    }
    if (address.isMulticast() || address.isBroadcast())
        return true;
    return address.isLoopback() && !loopbackAllowed;
}

} // namespace

Judged judgeCandidate(QByteArrayView candidate, bool loopbackAllowed)
{
    if (!candidate.startsWith("candidate:"))
        return verdict(Judged::Malformed);
    const QByteArrayView rest = candidate.sliced(10);
    if (!spacedSoundly(rest))
        return verdict(Judged::Malformed);
    const QList<QByteArrayView> fields = pieces(rest, ' ');
    if (fields.size() < 8)
        return verdict(Judged::Malformed);
    const QByteArrayView foundation = fields[0];
    const std::optional<quint64> component = decimal(fields[1], 3);
    const std::optional<quint64> priority = decimal(fields[3], 10);
    const std::optional<quint64> port = decimal(fields[5], 5);
    if (!foundationFits(foundation) || !component || !priority || !port || fields[6] != "typ" || !isOneOf(fields[7]))
        return verdict(Judged::Malformed);
    if (*component < 1 || *component > 256 || *priority > 4294967295ULL || *port < 1 || *port > 65535)
        return verdict(Judged::Malformed);
    if (fields[2].toByteArray().toLower() != "udp")
        return verdict(Judged::NotUdp);
    const QByteArrayView addressText = fields[4];
    if (leadingZeros(addressText))
        return verdict(Judged::Malformed);
    QHostAddress address;
    if (!shapedAsAddress(addressText) || !address.setAddress(QString::fromLatin1(addressText)))
        return verdict(Judged::NotAnAddress);
    address = unmapped(address);
    if (unusable(address, loopbackAllowed))
        return verdict(Judged::Unusable);

    QByteArray line = "candidate:";
    line += foundation;
    line += ' ' + QByteArray::number(*component) + " UDP " + QByteArray::number(*priority) + ' ';
    line += address.toString().toLatin1() + ' ' + QByteArray::number(*port) + " typ ";
    line += fields[7];
    return Judged{Judged::Taken, line};
}

} // namespace zorv::core::sdp

namespace zorv::core {

bool isLoopback(const QUrl& address)
{
    const QString host = address.host(QUrl::FullyDecoded);
    if (host == QLatin1String("localhost"))
        return true;
    QHostAddress parsed;
    return parsed.setAddress(host) && parsed.isLoopback();
}

} // namespace zorv::core
