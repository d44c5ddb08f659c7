#include "platform/tray_host.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace zorv::platform {

TrayHost::TrayHost(QObject* parent)
    : QObject(parent), popup(std::make_unique<QMenu>()), icon(std::make_unique<QSystemTrayIcon>())
{
    icon->setContextMenu(popup.get());
    connect(icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            QTimer::singleShot(0, this, &TrayHost::activated);
    });
}

TrayHost::~TrayHost()
{
    icon->hide();
    icon.reset();
}

bool TrayHost::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayHost::show(const QIcon& picture, const QString& tooltip)
{
    icon->setIcon(picture);
    icon->setToolTip(tooltip);
    icon->show();
}

void TrayHost::hide()
{
    icon->hide();
}

bool TrayHost::shown() const
{
    return available() && icon->isVisible();
}

void TrayHost::setItems(const QList<Item>& items)
{
    if (popup->isVisible())
        popup->close();
    popup->clear();
    for (QObject* child : popup->children()) {
        if (qobject_cast<QMenu*>(child))
            child->deleteLater();
    }
    fill(popup.get(), items);
}

void TrayHost::fill(QMenu* menu, const QList<Item>& items)
{
    for (const Item& item : items) {
        QString label = item.text.simplified();
        label.replace(u'&', QStringLiteral("&&"));
        if (!item.children.isEmpty()) {
            QMenu* sub = menu->addMenu(label);
            sub->setEnabled(item.enabled);
            fill(sub, item.children);
        } else if (item.id == 0) {
            menu->addSeparator();
        } else {
            QAction* action = menu->addAction(label);
            action->setEnabled(item.enabled);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] {
                QTimer::singleShot(0, this, [this, id] { Q_EMIT chosen(id); });
            });
        }
    }
}

} // namespace zorv::platform
