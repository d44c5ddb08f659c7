// Runs without a keyring: first with no session bus at all, then on a bare bus of its own
// where no Secret Service runs and none can be started.
#include "core/secrets/secret_store.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using zorv::core::SecretStore;
using zorv::core::windowsSecrets;

namespace {

void checkEveryCallFails(SecretStore& store, const QString& reason)
{
    const auto kept = store.keep(QStringLiteral("kvm:0a1b2c3d"), "secret");
    QVERIFY(!kept.ok());
    QCOMPARE(kept.error().code, std::string("secrets"));
    QCOMPARE(kept.error().messageText(), QStringLiteral("The system did not keep it (%1).").arg(reason));

    const auto read = store.read(QStringLiteral("kvm:0a1b2c3d"));
    QVERIFY(!read.ok());
    QCOMPARE(read.error().messageText(),
        QStringLiteral("The system did not hand over a saved secret (%1).").arg(reason));
    QVERIFY(store.find(QStringLiteral("kvm:0a1b2c3d")).isEmpty());
    store.forget(QStringLiteral("kvm:0a1b2c3d"));

    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Zorv: the saved secrets: ") + reason));
    const auto erased = store.erase(QStringLiteral("kvm:0a1b2c3d"));
    QVERIFY(!erased.ok());
    QCOMPARE(erased.error().messageText(), QStringLiteral("The system could not erase a saved secret."));

    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Zorv: the saved secrets: ") + reason));
    const auto names = store.names();
    QVERIFY(!names.ok());
    QCOMPARE(names.error().messageText(), QStringLiteral("The system could not inspect the saved secrets."));
}

} // namespace

class SecretStoreUnreachableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Must run first: once GLib has a session bus it keeps it for the life of the process.
    void withoutASessionBusEveryCallFailsAtOnce()
    {
        QVERIFY(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        // An X display must not make the store start a bus of its own.
        qputenv("DISPLAY", ":99");
        const auto store = windowsSecrets(QStringLiteral("ZORV Devozid"));
        checkEveryCallFails(*store, QStringLiteral("no D-Bus session bus is reachable, so there is no Secret Service"));
        qunsetenv("DISPLAY");
    }

    void onABusWithoutTheServiceEveryCallFailsAtOnce()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A session bus that offers no services to start, so nothing answers for secrets.
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" + folder.path().toUtf8() + "</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                   "</busconfig>\n");
        file.close();

        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        QVERIFY(bus.waitForReadyRead());
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        const auto store = windowsSecrets(QStringLiteral("ZORV Devozid"));
        checkEveryCallFails(*store, QStringLiteral("no Secret Service is running on the session bus"));

        bus.terminate();
        QVERIFY(bus.waitForFinished());
    }
};

QTEST_GUILESS_MAIN(SecretStoreUnreachableTest)
#include "tst_secret_store_unreachable.moc"
