#include "support/another_user.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace another_user {

bool asAnother(const QString& words)
{
    return QProcess::execute(QStringLiteral("setpriv"),
                             {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                              QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-ec"), words})
        == 0;
}

bool own(const QString& path, uid_t owner, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    return ::chown(native.constData(), owner, owner) == 0 && ::chmod(native.constData(), mode) == 0;
}

QString quoted(const QString& path) { return u'\'' + path + u'\''; }

std::optional<Home> layHome(const QString& place, bool linked)
{
    const Home laid{place + QStringLiteral("/home"), place + QStringLiteral("/home/.cache"),
                    place + QStringLiteral("/other")};
    if (!own(place, 0, 0755) || !QDir().mkpath(laid.home) || !own(laid.home, 0, 0755))
        return std::nullopt;
    if (linked && !(QDir().mkpath(laid.other) && own(laid.other, uid, 0777) && QFile::link(laid.other, laid.cache)))
        return std::nullopt;
    return laid;
}

} // namespace another_user
