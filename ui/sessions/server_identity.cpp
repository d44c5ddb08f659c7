#include "ui/sessions/server_identity.h"

#include <QCryptographicHash>
#include <QUrl>

namespace zorv::ui {

QString serverIdentity(const QUrl& server, const QString& account)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(server.toEncoded(QUrl::FullyEncoded));
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(account.toUtf8());
    return QStringLiteral("server-") + QString::fromLatin1(hash.result().toHex());
}

QString serverTitle(const QString& address)
{
    const QUrl url(address);
    return url.port() < 0 ? url.host() : url.host() + u':' + QString::number(url.port());
}

} // namespace zorv::ui
