// The desktop's look as read from a settings portal: a fake portal on a private bus of the
// test's own answers Read and sends SettingChanged, as the freedesktop portal does.
#include "ui/desktop_look.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QtTest>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The settings interface of the portal: values wrapped in two variants, as the real one
// answers Read; an unknown setting is the portal's NotFound error.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    QHash<QString, QVariant> values;

    void change(const QString& group, const QString& key, const QVariant& value)
    {
        values.insert(group + u'/' + key, value);
        Q_EMIT SettingChanged(group, key, QDBusVariant(value));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        const auto found = values.constFind(group + u'/' + key);
        if (found == values.cend()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

} // namespace

class DesktopLookTest : public QObject {
    Q_OBJECT

private:
    QProcess m_daemon;
    QString m_address;
    int m_connections = 0;

    QDBusConnection connect(const QString& purpose)
    {
        return QDBusConnection::connectToBus(m_address, purpose + QString::number(++m_connections));
    }

    // Every answer the bus owes this connection so far has come once a later call returns.
    static void drain(QDBusConnection& bus)
    {
        QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        QDBusPendingCall call = bus.asyncCall(ping);
        call.waitForFinished();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(m_daemon.waitForStarted());
        QTRY_VERIFY(m_daemon.canReadLine());
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("scheme");
        QTest::newRow("prefers dark") << QVariant::fromValue(1u) << int(zorv::ui::DesktopLook::Dark);
        QTest::newRow("prefers light") << QVariant::fromValue(2u) << int(zorv::ui::DesktopLook::Light);
        QTest::newRow("no preference") << QVariant::fromValue(0u) << int(zorv::ui::DesktopLook::Light);
        QTest::newRow("an int") << QVariant::fromValue(1) << int(zorv::ui::DesktopLook::Dark);
        QTest::newRow("wrapped twice") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))
                                       << int(zorv::ui::DesktopLook::Dark);
        QTest::newRow("a text") << QVariant(QStringLiteral("1")) << int(zorv::ui::DesktopLook::Light);
        QTest::newRow("unknown number") << QVariant::fromValue(7u) << int(zorv::ui::DesktopLook::Light);
        QTest::newRow("nothing") << QVariant() << int(zorv::ui::DesktopLook::Light);
    }

    void portalValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, scheme);
        QCOMPARE(zorv::ui::DesktopLook::schemeOfPortalValue(value), scheme);
    }

    void stillnessValues()
    {
        using zorv::ui::DesktopLook;
        QVERIFY(DesktopLook::stillOfPortalValue(QVariant(false)));
        QVERIFY(!DesktopLook::stillOfPortalValue(QVariant(true)));
        QVERIFY(DesktopLook::stillOfPortalValue(QVariant::fromValue(QDBusVariant(QVariant(false)))));
        QVERIFY(!DesktopLook::stillOfPortalValue(QVariant(0)));
        QVERIFY(!DesktopLook::stillOfPortalValue(QVariant()));
    }

    void followsThePortal()
    {
        QDBusConnection portalBus = connect(QStringLiteral("portal"));
        QVERIFY(portalBus.isConnected());
        FakePortal portal;
        portal.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"), QVariant::fromValue(1u));
        portal.values.insert(QStringLiteral("org.gnome.desktop.interface/enable-animations"), QVariant(false));
        QVERIFY(portalBus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(portalBus.registerService(portalService));

        QDBusConnection lookBus = connect(QStringLiteral("look"));
        zorv::ui::DesktopLook look(lookBus);
        QSignalSpy schemes(&look, &zorv::ui::DesktopLook::schemeChanged);
        QCOMPARE(look.scheme(), int(zorv::ui::DesktopLook::Light));
        QTRY_COMPARE(look.scheme(), int(zorv::ui::DesktopLook::Dark));
        QTRY_VERIFY(look.still());

        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(2u));
        QTRY_COMPARE(look.scheme(), int(zorv::ui::DesktopLook::Light));
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), QVariant(true));
        QTRY_VERIFY(!look.still());
        // Another setting of the same group changes nothing.
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), QVariant::fromValue(1u));
        drain(lookBus);
        QCOMPARE(look.scheme(), int(zorv::ui::DesktopLook::Light));
        QCOMPARE(schemes.count(), 2);

        portalBus.unregisterService(portalService);
        portalBus.unregisterObject(portalPath);
    }

    void withoutAPortalTheLookIsLightAndMoving()
    {
        QDBusConnection lookBus = connect(QStringLiteral("alone"));
        zorv::ui::DesktopLook look(lookBus);
        drain(lookBus);
        QCOMPARE(look.scheme(), int(zorv::ui::DesktopLook::Light));
        QVERIFY(!look.still());

        zorv::ui::DesktopLook unconnected(QDBusConnection(QStringLiteral("no such bus")));
        QCOMPARE(unconnected.scheme(), int(zorv::ui::DesktopLook::Light));
    }
};

QTEST_GUILESS_MAIN(DesktopLookTest)

#include "tst_desktop_look.moc"
