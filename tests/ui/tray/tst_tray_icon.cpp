// The notification queue and the resolution of menu choices, over a recording icon.
#include "support/recording_tray.h"

#include <QSignalSpy>
#include <QtTest>

using Entry = zorv::ui::TrayIcon::Entry;

class TrayIconTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsOneAtATimeWithTwentyWaiting()
    {
        RecordingTray tray;
        for (int i = 0; i < 22; ++i)
            tray.notify(QString::number(i), QStringLiteral("text"), 1, QStringLiteral("pc"), QString::number(i));
        QCOMPARE(tray.balloons, QStringList{"0|text|1"});
        QCOMPARE(tray.waiting(), 20);
        QSignalSpy opened(&tray, &zorv::ui::TrayIcon::notificationOpened);
        tray.end(true);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0), (QList<QVariant>{"pc", "0"}));
        QCOMPARE(tray.balloons.size(), 1); // the next follows on the next turn
        QTRY_COMPARE(tray.balloons.size(), 2);
        for (int i = 0; i < 25; ++i) {
            tray.end(false);
            QCoreApplication::processEvents();
        }
        QCOMPARE(tray.balloons.size(), 21);
        QCOMPARE(tray.balloons.last(), QStringLiteral("20|text|1"));
        QCOMPARE(opened.count(), 1);
    }

    void dropsWhatComesWhileNotShown()
    {
        RecordingTray tray;
        tray.isShown = false;
        tray.notify("lost", "", 0, "pc", "m");
        tray.isShown = true;
        QCoreApplication::processEvents();
        QVERIFY(tray.balloons.isEmpty());
        // A told notification opens nothing when clicked.
        QSignalSpy opened(&tray, &zorv::ui::TrayIcon::notificationOpened);
        tray.tell("Zorv", "An update", 0);
        tray.notify("second", "", 0, "pc", "m");
        tray.dropWaiting();
        tray.end(true);
        QCoreApplication::processEvents();
        QCOMPARE(opened.count(), 0);
        QCOMPARE(tray.balloons, QStringList{"Zorv|An update|0"});
    }

    void aChoiceIsResolvedAgainstTheMenuShown()
    {
        RecordingTray tray;
        QSignalSpy chosen(&tray, &zorv::ui::TrayIcon::chosen);
        QSignalSpy shortcut(&tray, &zorv::ui::TrayIcon::shortcutChosen);
        const QList<Entry> menu{
            {1, "Open Zorv", {}, {}, {}, true},
            {100, "Favorites", {}, {}, {{101, "Alpha - This PC", "pc", "a", {}, true}, {102, "Placeholder", {}, {}, {}, false}}, true},
            {200, "Greyed", {}, {}, {{201, "Inside", {}, {}, {}, true}}, false},
            {3, "Quit", {}, {}, {}, true},
        };
        tray.choose(menu, 1);
        tray.choose(menu, 101);
        tray.choose(menu, 102); // disabled: never chosen
        tray.choose(menu, 201); // under a disabled submenu
        tray.choose(menu, 100); // a submenu is no command
        tray.choose(menu, 0);
        tray.choose(menu, 42);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 1);
        QCOMPARE(shortcut.count(), 1);
        QCOMPARE(shortcut.at(0), (QList<QVariant>{"pc", "a"}));
    }
};

QTEST_GUILESS_MAIN(TrayIconTest)
#include "tst_tray_icon.moc"
