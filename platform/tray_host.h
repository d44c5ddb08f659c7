#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace zorv::platform {

// The program's icon in the desktop's notification area (a system tray host: an XEmbed tray
// or a StatusNotifier watcher), with a popup menu. Without a tray host the icon is simply not
// shown. GUI thread; the application object must be a QApplication.
class TrayHost : public QObject {
    Q_OBJECT

public:
    // One menu row: a command (id above 0), a separator (id 0 without children) or a submenu.
    struct Item {
        int id = 0;
        QString text;
        QList<Item> children;
        bool enabled = true;
    };

    explicit TrayHost(QObject* parent = nullptr);
    ~TrayHost() override;

    // Whether a tray host is there now.
    static bool available();

    // Puts the icon in the notification area (or updates it there).
    void show(const QIcon& icon, const QString& tooltip);
    void hide();
    // The icon is in the notification area now.
    bool shown() const;
    // The rows of the popup menu; a menu on screen closes, so that the new rows show when it
    // opens next. Labels show as written: no access keys.
    void setItems(const QList<Item>& items);
    // The menu as it stands, for a look from tests.
    QMenu* menu() const { return popup.get(); }

Q_SIGNALS:
    // The icon was clicked (on the next turn of the event loop).
    void activated();
    // A command row was chosen (on the next turn of the event loop).
    void chosen(int id);

private:
    void fill(QMenu* menu, const QList<Item>& items);

    std::unique_ptr<QMenu> popup;
    std::unique_ptr<QSystemTrayIcon> icon;
};

} // namespace zorv::platform
