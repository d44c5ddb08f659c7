#include "app/identity.h"

#include "ui/shell/brand_icon.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QPixmap>

namespace zorv::ui {

void setApplicationIdentity(const QString& version)
{
    QCoreApplication::setApplicationName(QStringLiteral("ZORV Devozid"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorv"));
    QCoreApplication::setApplicationVersion(version);

    // Without either family the application keeps the system's default one.
    QFont font;
    for (const QString& family : {QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Segoe UI")}) {
        if (QFontDatabase::hasFamily(family)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPixelSize(13);
    QGuiApplication::setFont(font);

    QIcon icon;
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 256})
        icon.addPixmap(QPixmap::fromImage(brandIcon(size, 0)), QIcon::Normal, QIcon::Off);
    QGuiApplication::setWindowIcon(icon);
}

} // namespace zorv::ui
