#include "core/rules/server_root.h"

namespace zorv::core {

base::Result<QUrl> serverRoot(const QString& typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return base::Error("invalid", "Type the address of your Zorv, for example zorv.example.org, tried over "
                                      "https, or http://192.168.1.10:8787.");
    // Without a scheme the address is taken as https: a password goes out in the clear only
    // when the user asked for http:// in so many words.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));

    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host(QUrl::FullyDecoded).isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return base::Error("invalid",
            "That is not the address of a Zorv. It looks like zorv.example.org, tried over https, or "
            "http://192.168.1.10:8787.");
    }
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'))) {
        return base::Error("invalid",
            "An address with a name or a password in it is not taken: they are typed where they are asked for.");
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.isEmpty() && path != QLatin1String("/"))
        return base::Error("invalid", "Server URL path prefixes are not supported. Use the Zorv server's root address.");

    url.setPath(QStringLiteral("/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace zorv::core
