// The notification-area icon of this desktop: a system tray host's icon with its popup menu,
// and desktop notifications from the notification service, each known by its own id.
#include "ui/tray/tray_icon.h"

#include "platform/desktop_notifications.h"
#include "platform/tray_host.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <optional>

namespace zorv::ui {

namespace {

QList<platform::TrayHost::Item> itemsOf(const QList<TrayIcon::Entry>& menu)
{
    QList<platform::TrayHost::Item> items;
    for (const TrayIcon::Entry& entry : menu)
        items.append({entry.id, entry.text, itemsOf(entry.children), entry.enabled});
    return items;
}

class SystemTray final : public TrayIcon {
public:
    SystemTray(const QDBusConnection& bus, TrayPicture picture)
        : notifications(bus, this), picture(std::move(picture))
    {
        connect(&host, &platform::TrayHost::activated, this, &TrayIcon::opened);
        connect(&host, &platform::TrayHost::chosen, this, [this](int id) { menuChosen(menuShown, id); });
        connect(&notifications, &platform::DesktopNotifications::clicked, this,
                [this](quint32 id) { notificationLeft(id, true); });
        connect(&notifications, &platform::DesktopNotifications::ended, this,
                [this](quint32 id) { notificationLeft(id, false); });
    }

    ~SystemTray() override
    {
        if (current != 0)
            notifications.close(current);
    }

    void setStatus(int state, const QString& tooltip) override
    {
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48})
            icon.addPixmap(QPixmap::fromImage(picture(size, state)));
        host.show(icon, tooltip.left(127));
    }

    void hide() override { host.hide(); }

    bool shown() const override { return host.shown(); }

    void setMenu(const QList<Entry>& menu) override
    {
        if (menu == menuShown)
            return;
        menuShown = menu;
        host.setItems(itemsOf(menu));
    }

protected:
    void showBalloon(const QString& title, const QString& text, quint8 kind) override
    {
        const quint64 balloon = ++balloons;
        early.clear();
        if (!notifications.available()) {
            balloonEnded(false);
            return;
        }
        const QString summary = title.left(63);
        const QString body = text.left(255);
        notifications.show(summary, body, kind, [this, balloon](quint32 id) {
            if (balloon != balloons) {
                if (id != 0)
                    notifications.close(id);
                return;
            }
            const auto before = early.constFind(id);
            const std::optional<bool> clickedBefore = before != early.cend() ? std::optional<bool>(*before) : std::nullopt;
            early.clear();
            if (id == 0) {
                balloonEnded(false);
                return;
            }
            current = id;
            if (clickedBefore)
                notificationLeft(id, *clickedBefore);
        });
    }

private:
    // The service's word that a notification was clicked or closed. The word may come before
    // the service's answer that gave the notification's id: it is kept until that answer.
    void notificationLeft(quint32 id, bool clicked)
    {
        if (id == 0)
            return;
        if (id == current) {
            current = 0;
            if (clicked)
                notifications.close(id);
            balloonEnded(clicked);
            return;
        }
        if (current == 0 && onShow() && (early.contains(id) || early.size() < mostEarly))
            early[id] = early.value(id) || clicked;
    }

    static constexpr qsizetype mostEarly = 16;

    platform::TrayHost host;
    platform::DesktopNotifications notifications;
    TrayPicture picture;
    QList<Entry> menuShown;
    quint32 current = 0;
    quint64 balloons = 0;
    QHash<quint32, bool> early; // id: clicked (else only closed), while the shown one's id is unknown
};

} // namespace

QImage plainTrayPicture(int size, int state)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2b, 0x6c, 0xd4));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
    painter.setPen(QPen(Qt::white, qMax(1.5, size / 9.0)));
    const qreal m = size * 0.28;
    painter.drawPolyline(QPolygonF{{m, m}, {size - m, m}, {m, size - m}, {size - m, size - m}});
    if (state > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(state == 1 ? QColor(0xf0, 0xa0, 0x20) : QColor(0xe0, 0x30, 0x30));
        const qreal dot = size * 0.42;
        painter.drawEllipse(QRectF(size - dot, size - dot, dot, dot));
    }
    return image;
}

std::unique_ptr<TrayIcon> systemTrayIcon(const QDBusConnection& bus, TrayPicture picture)
{
    return std::make_unique<SystemTray>(bus, std::move(picture));
}

} // namespace zorv::ui
