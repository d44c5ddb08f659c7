#include "ui/shell/show_in_folder.h"

#include "platform/browser_opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

namespace zorv::ui {

bool showInFolder(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isAbsolute() || !file.isFile())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    ask << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
    if (QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
        return true;
    return platform::openOnItsOwn(QUrl::fromLocalFile(file.absolutePath()));
}

} // namespace zorv::ui
