// test-needs: keyring
// The screen saver's inhibition as the desktop offers it: a fake screen saver of the test's
// own on the private session bus records every call.
#include "platform/stay_awake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

using zorv::platform::StayAwake;

namespace {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList calls;
    uint next = 41;

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls << QStringLiteral("Inhibit %1: %2").arg(application, reason);
        return ++next;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

const QString inhibit = QStringLiteral("Inhibit Zorv: A wall is shown full screen");

} // namespace

class TestStayAwake : public QObject {
    Q_OBJECT

    FakeScreenSaver fake;
    QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screen saver"));

    // Every call sent so far has reached the fake: a round trip through the bus behind them.
    void settle()
    {
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void offer()
    {
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    void withdraw()
    {
        service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(service.isConnected(), "no private session bus"); }
    void init()
    {
        offer();
        settle();
        fake.calls.clear();
    }
    void cleanup()
    {
        settle();
        withdraw();
    }

    void inhibitsAndReleasesWithItsCookie()
    {
        StayAwake awake;
        awake.set(true);
        QTRY_COMPARE(fake.calls, QStringList({inhibit}));
        awake.set(true);
        settle();
        QCOMPARE(fake.calls.size(), 1);
        awake.set(false);
        QTRY_COMPARE(fake.calls, QStringList({inhibit, QStringLiteral("UnInhibit %1").arg(fake.next)}));
        awake.set(false);
        settle();
        QCOMPARE(fake.calls.size(), 2);
    }

    void aWishChangedWhileAskingIsSettledByTheAnswer()
    {
        StayAwake awake;
        awake.set(true);
        awake.set(false); // before Inhibit answered
        QTRY_COMPARE(fake.calls.size(), 2);
        QCOMPARE(fake.calls.last(), QStringLiteral("UnInhibit %1").arg(fake.next));

        // Back and forth while asking: one Inhibit, and it stays.
        fake.calls.clear();
        awake.set(true);
        awake.set(false);
        awake.set(true);
        QTRY_COMPARE(fake.calls, QStringList({inhibit}));
        settle();
        QCOMPARE(fake.calls.size(), 1);
    }

    void endingReleases()
    {
        {
            StayAwake awake;
            awake.set(true);
            QTRY_COMPARE(fake.calls.size(), 1);
        }
        QTRY_COMPARE(fake.calls, QStringList({inhibit, QStringLiteral("UnInhibit %1").arg(fake.next)}));
    }

    void withoutAScreenSaverNothingHappens()
    {
        withdraw();
        {
            StayAwake awake;
            awake.set(true);
            settle();
            awake.set(false);
            awake.set(true);
        }
        // No bus at all.
        StayAwake alone(QDBusConnection(QStringLiteral("no bus")));
        alone.set(true);
        alone.set(false);
        offer();
        settle();
        QVERIFY(fake.calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStayAwake)
#include "tst_stay_awake.moc"
