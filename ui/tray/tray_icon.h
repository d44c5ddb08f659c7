#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::ui {

// The program's icon in the notification area, whatever the desktop: it shows the wall's
// state in its picture and tooltip, opens the windows on a click, offers a popup menu, and
// shows desktop notifications one at a time; a click on one opens the machine it speaks of.
// This part holds the queue of notifications (at most 20 waiting) and resolves menu choices;
// the system's side shows them. GUI thread.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    struct Notification {
        QString title;
        QString text;
        quint8 kind = 0; // 0 information, 1 warning, 2 error
        QString scope;   // the source of the machine a click opens; empty: nothing to open
        QString machine;

        friend bool operator==(const Notification&, const Notification&) = default;
    };

    struct Entry {
        int id = 0; // the command chosen; 0 without children: a separator
        QString text;
        QString scope; // a machine shortcut's source and key; empty for a command
        QString machine;
        QList<Entry> children; // not empty: a submenu
        bool enabled = true;

        // Equal in every field, children included.
        friend bool operator==(const Entry& a, const Entry& b);
    };

    static constexpr int mostWaiting = 20;

    using QObject::QObject;
    ~TrayIcon() override;

    // state: 0 calm, 1 a machine has no signal, 2 attention or lost contact.
    virtual void setStatus(int state, const QString& tooltip) = 0;
    virtual void hide() = 0;
    virtual bool shown() const = 0;
    virtual void setMenu(const QList<Entry>& menu) = 0;

    // A notification that opens nothing.
    void tell(const QString& title, const QString& text, quint8 kind);
    // Dropped when the icon is not shown or 20 already wait; otherwise queued.
    void notify(const QString& title, const QString& text, quint8 kind, const QString& scope, const QString& machine);
    // Empties the queue; the notification on show stays until it ends.
    void dropWaiting();

    int waiting() const { return int(queue.size()); }
    const std::optional<Notification>& onShow() const { return showing; }

Q_SIGNALS:
    void opened();
    void chosen(int id);
    void notificationOpened(const QString& scope, const QString& machine);
    void shortcutChosen(const QString& scope, const QString& machine);

protected:
    // Shows one notification; balloonEnded follows when it leaves the screen.
    virtual void showBalloon(const QString& title, const QString& text, quint8 kind) = 0;
    void showNext();
    void balloonEnded(bool clicked);
    // Resolves a chosen id against the menu that was on screen.
    void menuChosen(const QList<Entry>& menu, int id);
    // Ends the notification on show without opening anything and forgets the waiting ones.
    void forgetAll();

private:
    QList<Notification> queue;
    std::optional<Notification> showing;
};

// The picture of the icon at a size, with a badge for the state (0: none).
using TrayPicture = std::function<QImage(int size, int state)>;
QImage plainTrayPicture(int size, int state);

// The icon in this desktop's notification area (a system tray host), its menu, and desktop
// notifications over the notification service of the bus given.
std::unique_ptr<TrayIcon> systemTrayIcon(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                         TrayPicture picture = &plainTrayPicture);

} // namespace zorv::ui
