#include "core/wallfile/link_checks.h"

#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/wallfile/text_rules.h"

#include "base/wipe.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QUrl>

namespace zorv::core::exchange {

namespace {

bool startsWithCaseless(QStringView text, QStringView start)
{
    return text.startsWith(start, Qt::CaseInsensitive);
}

// The length of the scheme "https://" or "http://" (ASCII case ignored) at the start, else 0.
qsizetype schemeLength(QStringView text)
{
    if (startsWithCaseless(text, u"https://"))
        return 8;
    if (startsWithCaseless(text, u"http://"))
        return 7;
    return 0;
}

QStringView authorityAfter(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    return text.mid(from, end - from);
}

bool isPrintableAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// Whether "https://" followed by the host passes the typed-address rule.
bool passesAsHttpsHost(QStringView host)
{
    QString text = QStringLiteral("https://");
    text.append(host);
    return parseAddress(text).ok();
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

bool isDottedQuad(QStringView text)
{
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (!isDigit(c))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

bool looksNumeric(QStringView text)
{
    if (text.isEmpty())
        return false;
    int separators = 0;
    int sum = 0;
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            ++run;
            continue;
        }
        if (run == 0)
            return false; // at the start or after another separator
        sum += int((run + 1) / 2);
        run = 0;
        ++separators;
    }
    if (run == 0)
        return false;
    sum += int((run + 1) / 2);
    return separators <= 3 && sum > 3;
}

bool isBracketedHost(QStringView authority)
{
    if (!authority.startsWith(u'[') || authority.count(u'[') != 1 || authority.count(u']') != 1)
        return false;
    const qsizetype close = authority.indexOf(u']');
    const QStringView after = authority.mid(close + 1);
    if (!after.isEmpty() && after[0] != u':')
        return false;
    return passesAsHttpsHost(authority.left(close + 1));
}

bool isSafeUnicodeHost(QStringView authority)
{
    bool ascii = true;
    for (const QChar c : authority)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return true;
    QString text;
    for (const QChar c : authority) {
        if (c != u'#' && c != u':' && c != u'?' && c != u'@')
            text.append(c);
    }
    for (const char32_t point : text.toUcs4()) {
        if (QChar::category(point) == QChar::Other_NotAssigned)
            return false;
    }
    const QString folded = text.normalized(QString::NormalizationForm_KC);
    if (folded == text)
        return true;
    for (const QChar c : folded) {
        if (c.unicode() < 0x100 && QStringView(u"/?#@:").contains(c))
            return false;
    }
    return true;
}

QString addressProblem(const QString& address)
{
    if (address.size() > 255)
        return QStringLiteral("its address is longer than an address may be");
    const QString text = trimmedText(address);
    qsizetype from = 0;
    if (text.contains(u"://")) {
        from = schemeLength(text);
        if (from == 0)
            return QStringLiteral("its address does not begin with http:// or https://");
    }
    const QStringView authority = authorityAfter(text, from);
    if (authority.contains(u'@'))
        return QStringLiteral("its address has a user name or a password in it");
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close >= 0 && passesAsHttpsHost(authority.left(close + 1)))
            return QStringLiteral("what stands behind the brackets in its address is no port");
        return QStringLiteral("what stands in brackets in its address is no address of numbers");
    }
    const qsizetype colon = authority.indexOf(u':');
    const QStringView host = colon < 0 ? authority : authority.left(colon);
    for (const QChar c : host) {
        const bool fine = (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'_' || c == u'-' || c == u'.';
        if (!fine)
            return QStringLiteral("its address has a sign in it that no name of a host has");
    }
    QStringView bare = host;
    while (bare.endsWith(u'.'))
        bare.chop(1);
    if (bare.isEmpty())
        return QStringLiteral("its address names no host");
    const QStringView last = host.mid(host.lastIndexOf(u'.') + 1);
    bool allDigits = !last.isEmpty();
    for (const QChar c : last)
        allDigits = allDigits && isDigit(c);
    if ((allDigits || last.startsWith(u"0x") || last.startsWith(u"0X")) && !isDottedQuad(host))
        return QStringLiteral("the numbers in its address are not an address");
    if (colon >= 0) {
        QStringView port = authority.mid(colon + 1);
        bool digits = true;
        for (const QChar c : port)
            digits = digits && isDigit(c);
        if (!port.isEmpty()) {
            while (port.size() > 1 && port[0] == u'0')
                port = port.mid(1);
            const int value = digits && port.size() <= 5 ? port.toInt() : 0;
            if (!digits || port.size() > 5 || value < 1 || value > 65535)
                return QStringLiteral("what stands behind the colon in its address is no port");
        }
    }
    return QStringLiteral("its address is not one this program can connect to");
}

AddressNote addressNote(const QString& address)
{
    const qsizetype from = address.startsWith(u"https://") ? 8 : address.startsWith(u"http://") ? 7 : 0;
    if (from == 0)
        return AddressNote::None;
    const QStringView authority = authorityAfter(address, from);
    if (authority.isEmpty() || authority.startsWith(u'['))
        return AddressNote::None;
    const qsizetype colon = authority.indexOf(u':');
    const QStringView host = colon < 0 ? authority : authority.left(colon);
    for (const QStringView label : host.split(u'.')) {
        if (startsWithCaseless(label, u"xn--"))
            return AddressNote::XnLabel;
    }
    if (looksNumeric(host) && !isDottedQuad(host))
        return AddressNote::DigitsName;
    return AddressNote::None;
}

LinkVerdict checkConsoleLink(const QString& given)
{
    LinkVerdict verdict;
    const QString trimmed = trimmedText(given);
    if (trimmed.isEmpty())
        return verdict;
    QString text = trimmed;
    text.remove(u'\t').remove(u'\n').remove(u'\r');
    const qsizetype from = schemeLength(text);
    const QStringView authority = from ? authorityAfter(text, from) : QStringView();
    if (from == 0 || authority.isEmpty()) {
        verdict.reason = QStringLiteral("the console link must start with http:// or https://");
        qsizetype skip = 0;
        while (skip < given.size() && given[skip].unicode() <= 0x20)
            ++skip;
        const QString rest = given.mid(skip);
        const qsizetype restFrom = schemeLength(rest);
        verdict.keepable = restFrom > 0 && !authorityAfter(rest, restFrom).isEmpty();
        return verdict;
    }
    if (authority.contains(u'@')) {
        verdict.reason = QStringLiteral("the console link must not have a user name or password in it");
        return verdict;
    }
    bool fine = true;
    if (authority.contains(u'['))
        fine = isPrintableAscii(authority) && isBracketedHost(authority);
    else if (authority.contains(u']'))
        fine = false;
    else
        fine = isSafeUnicodeHost(authority);
    if (!fine) {
        verdict.reason = QStringLiteral("its console link is not one");
        verdict.keepable = true;
        return verdict;
    }
    verdict.link = trimmed;
    return verdict;
}

Webhook readWebhook(const json::Value& value)
{
    Webhook answer;
    if (value.kind != json::Kind::String)
        return answer;
    // A trimmed copy is zeroed here; an untrimmed text shares the file's, which its reader zeroes.
    QString text = trimmedText(value.text);
    const auto zeroed = qScopeGuard([&text] { base::wipe(text); });
    if (characters(text) > 500)
        return answer;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || c.isSpace() || trimmedText(QString(c)).isEmpty())
            return answer;
    }
    const qsizetype from = schemeLength(text);
    const QStringView authority = from ? authorityAfter(text, from) : QStringView();
    if (from == 0 || authority.isEmpty())
        return answer;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u > 0x7E && u < 0xA0) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) {
            answer.verdict = Webhook::NotFromFile;
            return answer;
        }
    }
    if (!isPrintableAscii(authority)) {
        answer.verdict = Webhook::NotFromFile;
        return answer;
    }
    const QStringView hostAndPort = authority.mid(authority.lastIndexOf(u'@') + 1);
    QStringView host;
    QStringView after;
    if (hostAndPort.startsWith(u'[')) {
        const qsizetype close = hostAndPort.indexOf(u']');
        host = close < 0 ? hostAndPort : hostAndPort.left(close + 1);
        after = close < 0 ? QStringView() : hostAndPort.mid(close + 1);
    } else {
        const qsizetype colon = hostAndPort.indexOf(u':');
        host = colon < 0 ? hostAndPort : hostAndPort.left(colon);
        after = colon < 0 ? QStringView() : hostAndPort.mid(colon);
    }
    if (host.isEmpty())
        return answer;
    bool portFine = after.isEmpty() || after[0] == u':';
    for (qsizetype i = 1; portFine && i < after.size(); ++i)
        portFine = isDigit(after[i]);
    const bool bracketed = host.startsWith(u'[');
    const auto opens = authority.count(u'[');
    const auto closes = authority.count(u']');
    const bool bracketsFine = bracketed ? (opens == 1 && closes == 1) : (opens == 0 && closes == 0);
    if (!portFine || !bracketsFine) {
        answer.verdict = Webhook::NotFromFile;
        return answer;
    }
    if (bracketed) {
        answer.verdict = passesAsHttpsHost(host) ? Webhook::Accepted : Webhook::NotFromFile;
    } else if (startsWithCaseless(host, u"xn--")) {
        answer.verdict = Webhook::XnName;
    } else if (!looksNumeric(host) || isDottedQuad(host)) {
        answer.verdict = Webhook::Accepted;
    } else if (host.count(u'.') == 3) {
        bool digitsAndDots = true;
        for (const QChar c : host)
            digitsAndDots = digitsAndDots && (isDigit(c) || c == u'.');
        answer.verdict = digitsAndDots ? Webhook::NotAnAddress : Webhook::NotFromFile;
    } else {
        answer.verdict = Webhook::NotFromFile;
    }
    if (answer.verdict == Webhook::Accepted)
        answer.text = ownCopy(text);
    return answer;
}

} // namespace zorv::core::exchange

namespace zorv::core::exchange {

bool isLocalHost(QStringView host)
{
    if (host == u"localhost" || host.endsWith(u".localhost"))
        return true;
    QStringView bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    QHostAddress address;
    if (!address.setAddress(bare.toString()))
        return false;
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv4)
        || address == QHostAddress(QHostAddress::AnyIPv6);
}

std::optional<ConsoleLink> consoleLink(const QString& text)
{
    if (text.isEmpty() || text.size() > 255)
        return std::nullopt;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x21 || u > 0x7e || QStringView(u"\"'`&|<>^%\\").contains(c))
            return std::nullopt;
    }
    const bool https = text.startsWith(u"https://");
    if (!https && !text.startsWith(u"http://"))
        return std::nullopt;
    const qsizetype from = https ? 8 : 7;
    qsizetype end = from;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    const QString authority = text.mid(from, end - from);
    const QString rest = text.mid(end);
    const base::Result<QUrl> typed = parseAddress(text.left(from) + authority);
    if (!typed)
        return std::nullopt;
    const QUrl base = typed.value();
    const int defaultPort = https ? 443 : 80;
    const QUrl whole(text, QUrl::StrictMode);
    if (!whole.isValid() || whole.scheme() != base.scheme() || !whole.userInfo().isEmpty()
        || whole.host(QUrl::FullyEncoded) != base.host(QUrl::FullyEncoded)
        || whole.port(defaultPort) != base.port(defaultPort))
        return std::nullopt;
    QString after = whole.path(QUrl::FullyEncoded);
    if (whole.hasQuery())
        after += u'?' + whole.query(QUrl::FullyEncoded);
    if (whole.hasFragment())
        after += u'#' + whole.fragment(QUrl::FullyEncoded);
    if (after != rest)
        return std::nullopt;
    ConsoleLink link;
    const QString start = base.toString(QUrl::FullyEncoded | QUrl::RemovePath | QUrl::RemoveQuery
        | QUrl::RemoveFragment);
    link.link = start + rest;
    const QString hostText = base.host(QUrl::FullyEncoded);
    link.host = hostText.contains(u':') ? u'[' + hostText + u']' : hostText;
    link.port = base.port(defaultPort);
    link.https = https;
    link.thisPc = isLocalHost(link.host);
    const QString scheme = https ? QStringLiteral("https://") : QStringLiteral("http://");
    if (link.host.isEmpty() || !link.link.startsWith(scheme + link.host))
        return std::nullopt;
    for (const QChar c : link.link) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return std::nullopt;
    }
    return link;
}

} // namespace zorv::core::exchange
