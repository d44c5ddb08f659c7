// test-needs: display
// The notification-area icon of this desktop against real peers under Xvfb: a tray host
// (trayer) for the icon, and a notification daemon (dunst) on a bus of the test's own for the
// notifications, whose ids tell which one a click was on. A machine that loses its signal
// reaches dunst through the alerts view, named, over the links the program makes.
#include "core/alerts/incidents.h"
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "platform/tray_host.h"
#include "support/lock_rig.h"
#include "ui/alerts/alerts_view.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/session_view.h"
#include "ui/settings/settings_view.h"
#include "ui/tray/desktop_news.h"
#include "ui/tray/tray_icon.h"
#include "ui/wall/wall_view.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using zorv::ui::TrayIcon;

namespace {

// Starts a session bus of the test's own; its address, empty when it did not start.
QString startBus(QProcess& bus)
{
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted() || !QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000))
        return QString();
    return QString::fromUtf8(bus.readLine()).trimmed();
}

} // namespace

// A notification service that tells of a click or a close on the first notification before
// it answers the call that showed it, as a busy bus may deliver them.
class HastyNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    HastyNotifications(const QDBusConnection& bus, bool click) : bus(bus), click(click) {}

    QStringList summaries;

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&, const QStringList&,
                const QVariantMap&, int, const QDBusMessage& call)
    {
        summaries << summary;
        const uint id = uint(summaries.size());
        call.setDelayedReply(true);
        if (id == 1) {
            if (click)
                tell(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
            tell(QStringLiteral("NotificationClosed"), {id, click ? 2u : 1u});
        }
        bus.send(call.createReply(id));
        return id;
    }
    void CloseNotification(uint) {}

private:
    void tell(const QString& name, const QList<QVariant>& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        bus.send(signal);
    }

    QDBusConnection bus;
    bool click;
};

class SystemTrayTest : public QObject {
    Q_OBJECT

private:
    QProcess bus;
    QProcess dunst;
    QProcess trayer;
    QString address;

    QProcessEnvironment onTheBus() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        return environment;
    }
    // What dunstctl answers, with its arguments.
    QByteArray dunstctl(const QStringList& arguments) const
    {
        QProcess control;
        control.setProcessEnvironment(onTheBus());
        control.start(QStringLiteral("dunstctl"), arguments);
        control.waitForFinished(10000);
        return control.readAllStandardOutput().trimmed();
    }
    // The summaries of what dunst has shown and closed, newest first.
    QStringList history() const
    {
        QStringList summaries;
        const QJsonObject answer = QJsonDocument::fromJson(dunstctl({QStringLiteral("history")})).object();
        for (const QJsonValue& entry : answer.value("data").toArray().at(0).toArray())
            summaries.append(entry.toObject().value("summary").toObject().value("data").toString());
        return summaries;
    }
    int displayed() const { return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }

private Q_SLOTS:
    void initTestCase()
    {
        address = startBus(bus);
        QVERIFY(!address.isEmpty());

        dunst.setProcessEnvironment(onTheBus());
        dunst.start(QStringLiteral("dunst"), {});
        QVERIFY(dunst.waitForStarted());
        QDBusConnection look = QDBusConnection::connectToBus(address, QStringLiteral("look"));
        QTRY_VERIFY_WITH_TIMEOUT(look.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value(), 10000);

        QVERIFY(!zorv::platform::TrayHost::available());
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right")});
        QVERIFY(trayer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(zorv::platform::TrayHost::available(), 10000);
    }

    void cleanupTestCase()
    {
        for (QProcess* process : {&trayer, &dunst, &bus}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }

    void aClickSaysWhichNotificationItWasOn()
    {
        auto icon = zorv::ui::systemTrayIcon(QDBusConnection::connectToBus(address, QStringLiteral("clicks")));
        QVERIFY(!icon->shown());
        icon->notify("lost", "", 0, "pc", "gone"); // before the icon is there: dropped
        icon->setStatus(0, QStringLiteral("Zorv\nNot signed in"));
        QTRY_VERIFY(icon->shown());
        QSignalSpy opened(icon.get(), &TrayIcon::notificationOpened);

        icon->notify(QStringLiteral("Rack one: Offline"), QStringLiteral("This PC - Click to open in Zorv."), 1, "pc", "m1");
        icon->notify(QStringLiteral("Rack two: Offline"), QStringLiteral("This PC - Click to open in Zorv."), 1, "pc", "m2");
        QTRY_COMPARE(displayed(), 1); // one at a time
        dunstctl({QStringLiteral("action"), QStringLiteral("0")});
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0), (QList<QVariant>{"pc", "m1"}));

        QTRY_COMPARE(displayed(), 1); // the second follows the first
        dunstctl({QStringLiteral("close")}); // closed without a click: nothing opens
        QTRY_COMPARE(displayed(), 0);
        QTest::qWait(100);
        QCOMPARE(opened.count(), 1);
        const QStringList shown = history();
        QVERIFY2(shown.contains("Rack one: Offline") && shown.contains("Rack two: Offline"), qPrintable(shown.join(u',')));
        QVERIFY(!shown.contains("lost"));
    }

    void aMachineLosingItsSignalReachesTheDesktop()
    {
        QTemporaryDir dir;
        QDateTime now(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
        lockrig::OpenLock lock;
        zorv::core::Incidents incidents(dir.filePath("settings.json.incidents"), [&] { return now; });
        zorv::ui::AlertsView alerts(incidents, *lock.lock);
        auto icon = zorv::ui::systemTrayIcon(QDBusConnection::connectToBus(address, QStringLiteral("signal")));
        icon->setStatus(0, QStringLiteral("Zorv"));
        QTRY_VERIFY(icon->shown());
        zorv::core::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        const auto autoStart = zorv::core::makeAutoStart(dir.filePath(QStringLiteral("zorv")),
                                                         QStringLiteral("Zorv tray test"), QString());
        zorv::ui::SettingsView settingsView(*autoStart, settings);
        zorv::ui::WallView mainWall(nullptr, 20000);
        zorv::ui::SessionView sessionView;
        zorv::ui::ServerSession session(sessionView, mainWall, settings, nullptr, 4000);
        zorv::ui::tellAlertsOnTheDesktop({alerts, *icon, mainWall, settings, settingsView, *lock.lock, session});
        mainWall.setUnseen(true); // every window out of sight

        zorv::core::Machine machine;
        machine.id = QStringLiteral("rack-7");
        machine.name = QStringLiteral("Build server 7");
        alerts.sourceMonitoring("pc", true, "This PC");
        alerts.addSource("pc", true);
        alerts.takeMachines("pc", {machine});
        now = now.addSecs(121);
        auto poll = [&](const QString& state) {
            zorv::core::Status status;
            status.state = state;
            alerts.takeStatuses("pc", {{machine.id, status}}, true);
        };
        poll("online");
        poll("online");
        poll("no_signal");
        poll("no_signal");
        QTRY_COMPARE(displayed(), 1);
        QSignalSpy opened(icon.get(), &TrayIcon::notificationOpened);
        dunstctl({QStringLiteral("action"), QStringLiteral("0")});
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0), (QList<QVariant>{"pc", "rack-7"}));
        QTRY_VERIFY(history().contains(QStringLiteral("Build server 7: No video signal / powered off")));
    }

    // A click or a close the service tells of before its answer to the notification is not
    // lost: the click opens the machine, and either way the next notification follows.
    void aWordBeforeTheAnswerIsKept_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("clicked") << true;
        QTest::newRow("closed") << false;
    }

    void aWordBeforeTheAnswerIsKept()
    {
        QFETCH(bool, click);
        QProcess ownBus;
        const QString ownAddress = startBus(ownBus);
        QVERIFY(!ownAddress.isEmpty());
        const QString serviceName = QStringLiteral("service ") + QLatin1String(QTest::currentDataTag());
        const QString iconName = QStringLiteral("icon ") + QLatin1String(QTest::currentDataTag());
        const auto ended = qScopeGuard([&] {
            QDBusConnection::disconnectFromBus(serviceName);
            QDBusConnection::disconnectFromBus(iconName);
            ownBus.terminate();
            ownBus.waitForFinished(5000);
        });
        QDBusConnection service = QDBusConnection::connectToBus(ownAddress, serviceName);
        HastyNotifications hasty(service, click);
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &hasty,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        auto icon = zorv::ui::systemTrayIcon(QDBusConnection::connectToBus(ownAddress, iconName));
        icon->setStatus(0, QStringLiteral("Zorv"));
        QTRY_VERIFY(icon->shown());
        QSignalSpy opened(icon.get(), &TrayIcon::notificationOpened);
        icon->notify(QStringLiteral("Rack one: Offline"), QStringLiteral("This PC - Click to open in Zorv."), 1, "pc", "m1");
        icon->notify(QStringLiteral("Rack two: Offline"), QStringLiteral("This PC - Click to open in Zorv."), 1, "pc", "m2");
        QTRY_COMPARE(hasty.summaries, (QStringList{"Rack one: Offline", "Rack two: Offline"}));
        QCOMPARE(opened.count(), click ? 1 : 0);
        if (click)
            QCOMPARE(opened.at(0), (QList<QVariant>{"pc", "m1"}));
    }
};

QTEST_MAIN(SystemTrayTest)
#include "tst_system_tray.moc"
