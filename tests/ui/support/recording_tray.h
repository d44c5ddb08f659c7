#pragma once

#include "ui/tray/tray_icon.h"

#include <QList>
#include <QPair>
#include <QString>

// A notification-area icon that only records what it is given, for the tests of the queue
// and of the menu keeper; the test decides whether it is shown and when a balloon ends.
class RecordingTray : public zorv::ui::TrayIcon {
public:
    bool isShown = true;
    QList<QPair<int, QString>> statuses;
    QList<QList<Entry>> menus;
    QList<QString> balloons; // "title|text|kind"

    void setStatus(int state, const QString& tooltip) override { statuses.append({state, tooltip}); }
    void hide() override { isShown = false; }
    bool shown() const override { return isShown; }
    void setMenu(const QList<Entry>& menu) override { menus.append(menu); }

    void end(bool clicked) { balloonEnded(clicked); }
    void choose(const QList<Entry>& menu, int id) { menuChosen(menu, id); }

protected:
    void showBalloon(const QString& title, const QString& text, quint8 kind) override
    {
        balloons.append(title + u'|' + text + u'|' + QString::number(kind));
    }
};
