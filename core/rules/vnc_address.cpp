#include "core/rules/vnc_address.h"

#include "core/rules/kvm_address.h"

#include <QUrl>

namespace zorv::core::vnc {

namespace {

base::Error notVnc()
{
    return base::Error("invalid", "Not the address of a VNC server");
}

QString lowered(QString host)
{
    host = host.toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

} // namespace

bool isAddress(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("vnc://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("vncs://"), Qt::CaseInsensitive);
}

bool isHalfAddress(const QString& text)
{
    const QString t = text.trimmed();
    for (const QLatin1String word : {QLatin1String("vncs"), QLatin1String("vnc")}) {
        if (t.size() <= word.size() || !t.startsWith(word, Qt::CaseInsensitive))
            continue;
        const QChar after = t.at(word.size());
        if (after != QLatin1Char(':') && after != QLatin1Char('/'))
            continue;
        return !t.mid(word.size()).startsWith(QLatin1String("://"));
    }
    return false;
}

base::Result<QString> parseAddress(const QString& typed)
{
    if (isHalfAddress(typed)) {
        return base::Error("invalid",
            "This begins as a VNC server's address does, with vnc or vncs, but not with vnc:// or vncs://. "
            "Write either in full, with both slashes.");
    }
    QString text = typed.trimmed();
    QString scheme = QStringLiteral("vnc");
    for (const QLatin1String prefix : {QLatin1String("vncs://"), QLatin1String("vnc://")}) {
        if (text.startsWith(prefix, Qt::CaseInsensitive)) {
            scheme = QString(prefix).chopped(3);
            text = text.mid(prefix.size());
            break;
        }
    }
    if (text.isEmpty() || text.contains(QLatin1String("://")) || text.contains(QLatin1Char('@'))
        || text.contains(QLatin1Char('?')) || text.contains(QLatin1Char('#'))) {
        return notVnc();
    }
    text = text.left(text.indexOf(QLatin1Char('/')) < 0 ? text.size() : text.indexOf(QLatin1Char('/')));
    if (text.isEmpty() || text.endsWith(QLatin1Char(':')))
        return notVnc();

    const QUrl read(QStringLiteral("//") + text, QUrl::StrictMode);
    if (!read.isValid() || read.host(QUrl::FullyDecoded).isEmpty())
        return notVnc();
    const int port = read.port(5900);
    if (port < 1 || port > 65535)
        return notVnc();

    const qsizetype hostEnd = text.startsWith(QLatin1Char('['))
        ? text.indexOf(QLatin1Char(']')) + 1
        : (text.indexOf(QLatin1Char(':')) < 0 ? text.size() : text.indexOf(QLatin1Char(':')));
    const QString hostPart = text.left(hostEnd);
    if (hostPart.isEmpty())
        return notVnc();
    const base::Result<QUrl> kvm = core::parseAddress(QStringLiteral("https://") + hostPart);
    if (!kvm.ok())
        return notVnc();
    const QString host = kvm.value().host(QUrl::FullyEncoded);
    if (host.isEmpty() || host != lowered(read.host(QUrl::FullyEncoded)))
        return notVnc();

    QString address = scheme + QStringLiteral("://");
    address += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (port != 5900)
        address += QLatin1Char(':') + QString::number(port);
    return address;
}

HostAndPort hostAndPort(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    HostAndPort taken;
    taken.host = url.host(QUrl::FullyDecoded);
    taken.port = url.port(5900);
    taken.tls = url.scheme().compare(QLatin1String("vncs"), Qt::CaseInsensitive) == 0;
    return taken;
}

QUrl lineUrl(const QString& address)
{
    const HostAndPort taken = hostAndPort(address);
    const QString host = taken.host.contains(QLatin1Char(':'))
        ? QLatin1Char('[') + taken.host + QLatin1Char(']')
        : taken.host;
    return QUrl(QStringLiteral("%1://%2:%3")
                    .arg(taken.tls ? QStringLiteral("https") : QStringLiteral("http"), host)
                    .arg(taken.port),
        QUrl::TolerantMode);
}

} // namespace zorv::core::vnc
