#include "core/rules/kvm_address.h"

#include "core/rules/vnc_address.h"

#include <QChar>
#include <QHostAddress>
#include <QStringList>

#include <optional>

namespace zorv::core {

namespace {

constexpr qsizetype longestTyped = 255;

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool shownEscaped(char32_t c)
{
    if (c == U' ')
        return false;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

// The typed text as the refusal shows it: cut, quoted, with what cannot be seen escaped.
QString shownText(const QString& text)
{
    QString cut = text;
    const bool longer = text.size() > longestTyped;
    if (longer) {
        qsizetype keep = longestTyped;
        if (text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
            --keep;
        cut = text.left(keep) + QStringLiteral("...");
    }
    const QChar quote = cut.contains(QLatin1Char('\'')) && !cut.contains(QLatin1Char('"')) ? QLatin1Char('"')
                                                                                            : QLatin1Char('\'');
    QString shown(quote);
    for (qsizetype i = 0; i < cut.size(); ++i) {
        char32_t c = cut.at(i).unicode();
        if (cut.at(i).isHighSurrogate() && i + 1 < cut.size() && cut.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(cut.at(i), cut.at(i + 1));
            ++i;
        }
        if (c == quote.unicode() || c == U'\\') {
            shown += QLatin1Char('\\');
            shown += QChar(char16_t(c));
        } else if (c == U'\t') {
            shown += QLatin1String("\\t");
        } else if (c == U'\n') {
            shown += QLatin1String("\\n");
        } else if (c == U'\r') {
            shown += QLatin1String("\\r");
        } else if (shownEscaped(c)) {
            if (c <= 0xFF)
                shown += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
            else if (c <= 0xFFFF)
                shown += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                shown += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
        } else {
            shown += QString::fromUcs4(&c, 1);
        }
    }
    shown += quote;
    return shown.toLower();
}

base::Error notUsable(const QString& trimmed)
{
    return base::Error(QStringLiteral("invalid"), QStringLiteral("Not a usable device address: ") + shownText(trimmed));
}

// A dotted IPv4 address with exactly four parts of 1 to 3 digits, no leading zero, each <= 255.
bool isStrictIpv4(QStringView text)
{
    const QList<QStringView> parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == QLatin1Char('0')))
            return false;
        for (const QChar c : part) {
            if (!isAsciiDigit(c))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// The text forms of an IPv6 address: eight groups of 1 to 4 hex digits, "::" once at most
// for a run of zero groups, and an optional dotted IPv4 tail in the last place. No zone.
bool isIpv6Text(QStringView text)
{
    if (text.isEmpty())
        return false;
    const qsizetype doubled = text.indexOf(QLatin1String("::"));
    if (doubled >= 0 && text.indexOf(QLatin1String("::"), doubled + 1) >= 0)
        return false;

    auto groupsOf = [](QStringView side, bool lastSide, int& count) {
        if (side.isEmpty())
            return true;
        const QList<QStringView> groups = side.split(QLatin1Char(':'));
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const QStringView group = groups[i];
            if (lastSide && i == groups.size() - 1 && group.contains(QLatin1Char('.'))) {
                if (!isStrictIpv4(group))
                    return false;
                count += 2;
                continue;
            }
            if (group.isEmpty() || group.size() > 4)
                return false;
            for (const QChar c : group) {
                if (!isHexDigit(c))
                    return false;
            }
            ++count;
        }
        return true;
    };

    int count = 0;
    if (doubled < 0)
        return groupsOf(text, true, count) && count == 8;
    const QStringView before = text.left(doubled);
    const QStringView after = text.mid(doubled + 2);
    return groupsOf(before, false, count) && groupsOf(after, true, count) && count <= 7;
}

// The port text: digits only, leading zeros not counted, at most 5 more digits, 1 to 65535.
std::optional<int> portOf(QStringView text)
{
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
    }
    qsizetype first = 0;
    while (first < text.size() && text[first] == QLatin1Char('0'))
        ++first;
    const QStringView digits = text.mid(first);
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    const int port = digits.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

base::Result<QUrl> parseAddress(const QString& typed)
{
    const QString t = typed.trimmed();
    if (typed.size() > longestTyped)
        return notUsable(t);
    if (vnc::isHalfAddress(t)) {
        return base::Error("invalid",
            "This begins as a VNC server's address does, with vnc or vncs, but not with vnc:// or vncs://. Write a "
            "VNC server's in full, with both slashes, or a KVM's at a host of that name with https:// before it.");
    }

    QString scheme = QStringLiteral("https");
    QStringView rest = t;
    if (t.contains(QLatin1String("://"))) {
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        scheme.clear();
        for (const QChar c : QStringView(t).left(colon))
            scheme += (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
        const QStringView after = QStringView(t).mid(colon + 1);
        if (!after.startsWith(QLatin1String("//")) || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return notUsable(t);
        rest = after.mid(2);
    }

    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != QLatin1Char('/') && rest[authorityEnd] != QLatin1Char('?')
           && rest[authorityEnd] != QLatin1Char('#')) {
        ++authorityEnd;
    }
    const QStringView authority = rest.left(authorityEnd);
    if (authority.contains(QLatin1Char('@')))
        return notUsable(t);

    QString host;
    QStringView portText;
    std::optional<QHostAddress> ipv6;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return notUsable(t);
        const QStringView inside = authority.mid(1, close - 1);
        const QStringView after = authority.mid(close + 1);
        if (!isIpv6Text(inside) || (!after.isEmpty() && !after.startsWith(QLatin1Char(':'))))
            return notUsable(t);
        const QHostAddress address(inside.toString());
        if (address.protocol() != QAbstractSocket::IPv6Protocol)
            return notUsable(t);
        ipv6 = address;
        host = address.toString();
        portText = after.mid(1);
    } else {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        const QStringView name = colon < 0 ? authority : authority.left(colon);
        portText = colon < 0 ? QStringView() : authority.mid(colon + 1);
        for (const QChar c : name) {
            const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
            if (!letter && !isAsciiDigit(c) && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
                return notUsable(t);
            host += (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
        }
        while (host.endsWith(QLatin1Char('.')))
            host.chop(1);
        if (host.isEmpty())
            return notUsable(t);
        const QStringView lastLabel = QStringView(host).mid(host.lastIndexOf(QLatin1Char('.')) + 1);
        bool allDigits = !lastLabel.isEmpty();
        for (const QChar c : lastLabel)
            allDigits = allDigits && isAsciiDigit(c);
        if ((allDigits || lastLabel.startsWith(QLatin1String("0x"))) && !isStrictIpv4(host))
            return notUsable(t);
    }

    std::optional<int> port;
    if (!portText.isEmpty()) {
        port = portOf(portText);
        if (!port)
            return notUsable(t);
    }

    QUrl url;
    url.setScheme(scheme);
    url.setHost(host, QUrl::StrictMode);
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (port && *port != defaultPort)
        url.setPort(*port);
    if (!url.isValid())
        return notUsable(t);
    const QString readBack = url.host(QUrl::FullyDecoded);
    const bool same = ipv6 ? QHostAddress(readBack) == *ipv6 : readBack == host;
    if (!same)
        return notUsable(t);
    return url;
}

} // namespace zorv::core
