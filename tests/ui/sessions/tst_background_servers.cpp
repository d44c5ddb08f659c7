// The saved servers watched in the background for the alerts view, against the fake Zorv
// server: a server with a kept session is followed under its account's identity, one without
// becomes a note that asks for a sign-in, a server shown elsewhere is not watched twice, at
// most 32 are watched, and the table keeps one identity per address.
#include "support/kept_secrets.h"
#include "support/lock_rig.h"
#include "support/server_sign_in.h"

#include "core/store/settings.h"
#include "ui/alerts/alerts_view.h"
#include "ui/sessions/background_servers.h"
#include "ui/sessions/server_identity.h"
#include "ui/sessions/server_source.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::ZorvFake;

namespace {

constexpr int longEnough = 30000;


// The machines the alerts view lists under a source.
QStringList machinesUnder(const AlertsView& alerts, const QString& key)
{
    QStringList machines;
    for (const QVariant& row : alerts.sourceTree(key).value(QStringLiteral("rows")).toList())
        if (const QString id = row.toMap().value(QStringLiteral("machine")).toString(); !id.isEmpty())
            machines.append(id);
    return machines;
}

QString statusOf(const AlertsView& alerts, const QString& key)
{
    return alerts.sourceTree(key).value(QStringLiteral("status")).toString();
}

} // namespace

class TestBackgroundServers : public QObject {
    Q_OBJECT

    ZorvFake fake;
    QString root;
    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;
    KeptSecrets secrets;
    lockrig::OpenLock lock;
    std::unique_ptr<core::Incidents> incidents;
    std::unique_ptr<AlertsView> alerts;

    void saveServers(const QStringList& servers, const QString& last = {})
    {
        core::SettingsValues values = settings->values();
        values.servers = servers;
        values.server = last;
        QVERIFY(settings->save(values).ok());
    }
    // Signs in at the fake once, keeping the session, as a window would have.
    bool keepASession()
    {
        ServerSource source(QStringLiteral("server"), *settings, secrets, 4000);
        if (!test::signInAt(source, fake, true))
            return false;
        root = source.client().address().toString();
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
    }
    void init()
    {
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        secrets.entries.clear();
        incidents = std::make_unique<core::Incidents>(folder.filePath(QStringLiteral("settings.json.incidents")),
                                                      [] { return QDateTime::currentDateTimeUtc(); });
        alerts = std::make_unique<AlertsView>(*incidents, *lock.lock);
    }
    void cleanup()
    {
        alerts.reset();
        incidents.reset();
        QFile::remove(folder.filePath(QStringLiteral("settings.json.incidents")));
    }

    void candidates_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("lastKept");
        QTest::addColumn<int>("watched");
        QTest::newRow("saved ones") << 2 << false << 2;
        QTest::newRow("the last one used with a kept session") << 2 << true << 3;
        QTest::newRow("forty saved") << 40 << true << 32;
    }
    // The saved servers, then the last one used when its session is kept; 32 at most.
    void candidates()
    {
        QFETCH(int, saved);
        QFETCH(bool, lastKept);
        QStringList servers;
        for (int i = 0; i < saved; ++i)
            servers.append(QStringLiteral("http://127.0.0.%1:9/").arg(i + 2));
        const QString last = QStringLiteral("http://127.1.0.1:9/");
        saveServers(servers, last);
        if (lastKept)
            secrets.entries.insert(u"session at " + last, QByteArrayLiteral("token"));
        BackgroundServers background(*settings, secrets, 4000);
        const QStringList found = background.candidates();
        QTEST(int(found.size()), "watched");
        QCOMPARE(found.mid(0, std::min(saved, 32)), servers.mid(0, 32));
        QCOMPARE(found.contains(last), lastKept && saved < 32);
    }

    // A saved server with a kept session: its machines reach the alerts view under the
    // account's identity; shown in a window, it is no longer watched here, and it is taken up
    // again once the window leaves it.
    void followsASavedServerUnderItsAccount()
    {
        QVERIFY(keepASession());
        BackgroundServers background(*settings, secrets, 4000);
        background.useAlertsView(alerts.get());
        QCOMPARE(background.candidates(), QStringList{root});
        background.keep({});
        QCOMPARE(background.watched(), QStringList{root});

        const QString identity = serverIdentity(QUrl(root), QStringLiteral("admin"));
        QTRY_COMPARE_WITH_TIMEOUT(machinesUnder(*alerts, identity).size(), 3, longEnough);
        QCOMPARE(background.identityOf(root), identity);
        QCOMPARE(background.addressOf(identity), root);
        QVERIFY(alerts->sourceTree(serverIdentity(QUrl(root), QString())).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(*alerts, identity), QStringLiteral("Connected"), longEnough);

        background.keep({root});
        QVERIFY(background.watched().isEmpty());
        QCOMPARE(statusOf(*alerts, identity), QStringLiteral("Open to reconnect"));
        background.keep({});
        QCOMPARE(background.watched(), QStringList{root});
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(*alerts, identity), QStringLiteral("Connected"), longEnough);
        background.dropAll();
        QVERIFY(background.watched().isEmpty());
    }

    // Without a kept session nobody is asked for a password: the server becomes a note.
    void aServerWithoutASessionAsksForASignIn()
    {
        QVERIFY(keepASession());
        secrets.entries.clear();
        BackgroundServers background(*settings, secrets, 4000);
        background.useAlertsView(alerts.get());
        background.keep({});
        const QString note = serverIdentity(QUrl(root), QString());
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(*alerts, note), QStringLiteral("Sign in again to resume monitoring"),
                                  longEnough);
        QCOMPARE(background.identityOf(root), note);
        QCOMPARE(background.sourceOf(root)->state(), SourceState::signInAsked);
        background.drop(root);
        QVERIFY(alerts->sourceTree(note).isEmpty());
    }

    // One identity per address: the newest replaces the others, also as the one chosen in the
    // alerts view.
    void oneIdentityPerAddress()
    {
        BackgroundServers background(*settings, secrets, 4000);
        background.useAlertsView(alerts.get());
        QSignalSpy changed(&background, &BackgroundServers::identitiesChanged);
        const QString address = QStringLiteral("http://127.0.0.5:9/");
        background.record(QStringLiteral("server-a"), address);
        alerts->addSource(QStringLiteral("server-a"), false);
        background.record(QStringLiteral("server-a"), address);
        QCOMPARE(changed.size(), 1);
        background.record(QStringLiteral("server-b"), address);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(background.identityOf(address), QStringLiteral("server-b"));
        QVERIFY(background.addressOf(QStringLiteral("server-a")).isEmpty());
        QCOMPARE(alerts->scope(), QStringLiteral("server-b"));
    }
};

QTEST_GUILESS_MAIN(TestBackgroundServers)
#include "tst_background_servers.moc"
