// test-needs: keyring
// A server source against the fake Zorv server, with the system's secret store and a real
// settings file: contact, certificate review, sign-in with a code, the kept session, plain
// http after https, retrying, losing contact, being signed out, display links and wall files.
#include "core/net/tls_checks.h"
#include "core/secrets/secret_store.h"
#include "core/server/server_address.h"
#include "core/server/server_answers.h"
#include "core/server/zorv_fake.h"
#include "core/store/settings.h"
#include "ui/sessions/server_source.h"
#include "ui/wall/wall_screen.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using ui::ServerSource;
using ui::SourceState;
using test::ZorvFake;

namespace {

constexpr int longEnough = 30000;
const QString displayKey = QStringLiteral("zorv_") + QString(32, u'k');

base::WipedText secret(QString text)
{
    return base::WipedText(text);
}

} // namespace

class ServerSourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<core::SecretStore> store = core::windowsSecrets(QStringLiteral("ZORV Devozid"));
    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;

    std::unique_ptr<ServerSource> source(const QString& key = QStringLiteral("server"), int interval = 4000)
    {
        auto made = std::make_unique<ServerSource>(key, *settings, *store, interval);
        made->useClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6)); });
        return made;
    }
    // Waits until the source stands in the state (and nothing is under way).
    static bool reaches(ServerSource& source, SourceState state)
    {
        return QTest::qWaitFor([&] { return source.state() == state && !source.standing().busy; }, longEnough);
    }
    QByteArray kept(const QString& name) { return store->read(name).value().value_or(QByteArray()); }
    // Signs in at a plain-http fake with the password alone.
    bool signedIn(ServerSource& source, ZorvFake& fake, bool remember)
    {
        source.connectTo(fake.address());
        if (!reaches(source, SourceState::signInAsked))
            return false;
        source.signIn({}, secret("test"), {}, remember);
        return reaches(source, SourceState::signedIn);
    }

private Q_SLOTS:
    void initTestCase()
    {
        core::tlsReady();
        QVERIFY(folder.isValid());
    }
    void init()
    {
        const auto all = store->names();
        QVERIFY2(all.ok(), all.ok() ? "" : all.error().message.c_str());
        for (const QString& name : all.value())
            QVERIFY(store->erase(name).ok());
        QFile::remove(folder.filePath("settings.json"));
        settings = std::make_unique<core::Settings>(folder.filePath("settings.json"));
    }

    void retryDelays_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("serverWait");
        QTest::addColumn<int>("delay");
        QTest::newRow("first") << 4000 << 0 << 0 << 4000;
        QTest::newRow("second") << 4000 << 1 << 0 << 8000;
        QTest::newRow("seventh") << 4000 << 6 << 0 << 256000;
        QTest::newRow("eighth is capped") << 4000 << 7 << 0 << 300000;
        QTest::newRow("far past the shift limit") << 4000 << 400 << 0 << 300000;
        QTest::newRow("interval 0 starts at 1") << 0 << 0 << 0 << 1;
        QTest::newRow("interval 1 doubles from 1") << 1 << 3 << 0 << 8;
        QTest::newRow("interval 1 past the shift limit") << 1 << 25 << 0 << 300000;
        QTest::newRow("the server's wait is longer") << 4000 << 0 << 120000 << 120000;
        QTest::newRow("the server's wait is shorter") << 4000 << 5 << 120000 << 128000;
    }
    void retryDelays()
    {
        QFETCH(int, interval);
        QFETCH(int, failures);
        QFETCH(int, serverWait);
        QTEST(ui::retryDelay(interval, failures, serverWait), "delay");
    }

    // Over https: the unknown certificate is reviewed before anything is sent, trusted and
    // pinned; the sign-in asks for the code the first time without a word; with "keep me signed
    // in" the session lands in the secret store, and a source made afresh comes back signed in.
    void firstSignInWithACode()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(QStringLiteral("self-plain"), {"--code", "123456"}), qPrintable(fake.trouble()));
        auto server = source();
        QSignalSpy entered(server.get(), &ui::Source::entered);
        server->connectTo(fake.address());
        QVERIFY(server->standing().busy);
        QVERIFY(reaches(*server, SourceState::reviewingCertificate));
        ServerSource::Standing shown = server->standing();
        QCOMPARE(shown.stage, QStringLiteral("trust"));
        QCOMPARE(shown.certificate, core::fingerprintText(ZorvFake::digestOf(QStringLiteral("self-plain"))));
        QVERIFY(shown.certificateBefore.isEmpty());
        QVERIFY(shown.encrypted);
        QVERIFY(fake.seen().isEmpty());

        server->trustCertificate();
        QVERIFY(reaches(*server, SourceState::signInAsked));
        QCOMPARE(settings->values().certificates.value(fake.authority()), ZorvFake::digestOf(QStringLiteral("self-plain")));
        QCOMPARE(server->standing().stage, QStringLiteral("signIn"));

        server->signIn(QStringLiteral("ignored"), secret("test"), {}, true);
        QVERIFY(server->standing().busy);
        QVERIFY(reaches(*server, SourceState::signInAsked));
        QVERIFY(server->standing().asksCode);
        QVERIFY(!server->standing().asksName);
        QVERIFY(server->standing().problem.isEmpty());
        server->signIn({}, secret("test"), secret(" 123456 "), true);
        QVERIFY(reaches(*server, SourceState::signedIn));
        QCOMPARE(entered.size(), 1);
        shown = server->standing();
        QCOMPARE(shown.stage, QStringLiteral("wall"));
        QCOMPARE(shown.account, QStringLiteral("admin"));
        QCOMPARE(shown.role, QStringLiteral("admin"));
        QVERIFY(shown.manages && server->manages() && server->hasWall() && server->inContact());
        QVERIFY(server->feed().following());

        const QString root = server->client().address().toString();
        QCOMPARE(kept(u"session at " + root), server->client().session());
        QCOMPARE(settings->values().servers, QList<QString>{root});
        QCOMPARE(settings->values().server, root);
        QVERIFY(settings->values().reached_encrypted.contains(QStringLiteral("127.0.0.1")));
        // What was typed never reached the fake's records but as "given".
        for (const QJsonValue& one : fake.requests()) {
            if (one[u"path"].toString() == u"/api/v1/login")
                QCOMPARE(one[u"body"][u"password"].toString(), QStringLiteral("<given>"));
        }

        // A new run: the kept session is taken and nobody is asked.
        server.reset();
        auto again = source();
        fake.clear();
        again->connectTo(fake.address());
        QVERIFY(reaches(*again, SourceState::signedIn));
        QVERIFY(!fake.seen().contains(QStringLiteral("POST /api/v1/login")));
        QVERIFY(again->sessionKey().size() == 64);
    }

    // Without "keep me signed in" nothing stays behind, and a session kept before is forgotten.
    void signingInWithoutKeeping()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        auto server = source();
        QVERIFY(signedIn(*server, fake, true));
        const QString root = server->client().address().toString();
        QVERIFY(!kept(u"session at " + root).isEmpty());
        server->signOut();
        QCOMPARE(server->state(), SourceState::signInAsked);
        QVERIFY(kept(u"session at " + root).isEmpty());
        QVERIFY(settings->values().servers.isEmpty());
        QVERIFY(!server->standing().encrypted);

        server->signIn({}, secret("test"), {}, false);
        QVERIFY(reaches(*server, SourceState::signedIn));
        QVERIFY(kept(u"session at " + root).isEmpty());
        QVERIFY(settings->values().servers.isEmpty());
        // Plain http is not noted as reached encrypted.
        QVERIFY(settings->values().reached_encrypted.isEmpty());
    }

    // A host once reached over https is never spoken to in the clear: "http://" typed is
    // refused with the words, and the address from the settings goes over https.
    void plainHttpAfterHttps()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        core::Settings::Values values = settings->values();
        values.reached_encrypted = {QStringLiteral("127.0.0.1")};
        QVERIFY(settings->save(values).ok());
        auto server = source();
        QSignalSpy changed(server.get(), &ServerSource::changed);
        server->connectTo(fake.address());
        QCOMPARE(server->state(), SourceState::idle);
        QCOMPARE(server->standing().problem,
                 QStringLiteral("This Zorv was reached with https:// before, and is not spoken to unencrypted. Type its "
                                "address with https:// in front."));
        QCOMPARE(changed.size(), 1);
        QVERIFY(fake.seen().isEmpty());

        server->connectTo(QStringLiteral("  HTTP://") + fake.authority());
        QCOMPARE(server->state(), SourceState::idle);
        QVERIFY(fake.seen().isEmpty());

        // Not typed by hand with http:// (a kept address): asked over https instead, which the
        // plain fake does not answer.
        server->connectTo(fake.authority());
        QVERIFY(server->standing().encrypted);
        QVERIFY(reaches(*server, SourceState::idle));
        QVERIFY(!server->standing().problem.isEmpty());
    }

    // A failure while contacting a server typed by hand is not retried; a background source
    // tries again after the interval, and stops when told.
    void retryingAfterAFailure()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        fake.plan(QStringLiteral("/healthz"), {{"status", 503}, {"body", QJsonObject{{"code", "busy"}, {"message", "Not now."}}}}, 2);
        auto typed = source();
        typed->connectTo(fake.address());
        QVERIFY(reaches(*typed, SourceState::idle));
        const QString notNow = typed->standing().problem;
        QVERIFY(!notNow.isEmpty());
        QVERIFY(!typed->standing().tryingAgain);

        auto watching = source(QStringLiteral("monitor"), 300);
        watching->setMonitoring(true);
        // A background source without a kept session goes to the form without asking.
        watching->connectTo(fake.address());
        QCOMPARE(watching->state(), SourceState::signInAsked);
        watching->reset();
        const QString root = watching->client().address().toString();
        QVERIFY(store->keep(u"session at " + root, "not-a-session").ok());
        watching->connectTo(fake.address());
        QVERIFY(QTest::qWaitFor([&] { return watching->standing().tryingAgain; }, longEnough));
        QCOMPARE(watching->state(), SourceState::idle);
        QVERIFY(!watching->standing().busy);
        // Tried again: the fake answers health now, and nobody is signed in with that token.
        QVERIFY(reaches(*watching, SourceState::signInAsked));
        QVERIFY(!watching->standing().tryingAgain);
        QVERIFY(kept(u"session at " + root).isEmpty());

        // Stopping the retries drops the answer still to come.
        watching->reset();
        fake.plan(QStringLiteral("/healthz"), {{"status", 503}, {"body", QJsonObject{{"code", "busy"}, {"message", "Not now."}}}}, 1);
        QVERIFY(store->keep(u"session at " + root, "not-a-session").ok());
        watching->connectTo(fake.address());
        QVERIFY(QTest::qWaitFor([&] { return watching->standing().tryingAgain; }, longEnough));
        watching->stopTrying();
        QVERIFY(!watching->standing().tryingAgain);
        QTest::qWait(900);
        QCOMPARE(watching->state(), SourceState::idle);
        QCOMPARE(watching->standing().problem, notNow);
    }

    // The server stops answering: away with the time, the wall still open; back when it
    // answers. Then the server forgets every session: signed out with the words.
    void awayAndSignedOut()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        auto server = source(QStringLiteral("server"), 300);
        QVERIFY(signedIn(*server, fake, true));
        QSignalSpy left(server.get(), &ui::Source::left);
        fake.plan(QStringLiteral("/api/v1/status"),
                  {{"status", 503}, {"body", QJsonObject{{"code", "busy"}, {"message", "Not now."}}}}, 1);
        QVERIFY(reaches(*server, SourceState::away));
        ServerSource::Standing shown = server->standing();
        QCOMPARE(shown.stage, QStringLiteral("wall"));
        QVERIFY(!shown.inContact && server->lostContact() && server->hasWall());
        QCOMPARE(shown.awaySince, QLocale::system().toString(QDateTime(QDate(2026, 3, 4), QTime(5, 6)), QLocale::ShortFormat));
        QVERIFY(reaches(*server, SourceState::signedIn));
        QVERIFY(server->standing().awaySince.isEmpty());
        QCOMPARE(left.size(), 0);

        const QString root = server->client().address().toString();
        fake.tell(QStringLiteral("/fake/restart"), {{"locked", true}});
        QVERIFY(reaches(*server, SourceState::signInAsked));
        QCOMPARE(server->standing().problem, QStringLiteral("You have been signed out. Sign in again to go on."));
        QCOMPARE(left.size(), 1);
        QVERIFY(kept(u"session at " + root).isEmpty());
        QVERIFY(!server->feed().following());
    }

    // Every 15th tick asks who is signed in; an account that must still set up two-factor
    // sign-in ends the wall and the kept session.
    void ticksAndEnrollment()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        auto server = source();
        server->tick();
        QVERIFY(signedIn(*server, fake, true));
        const QString root = server->client().address().toString();
        QSignalSpy who(server.get(), &ui::Source::whoChanged);
        fake.clear();
        for (int i = 0; i < 14; ++i)
            server->tick();
        QTest::qWait(200);
        QCOMPARE(fake.count(QStringLiteral("GET /api/v1/session")), 0);
        server->tick();
        QVERIFY(who.wait(longEnough));
        QCOMPARE(who.first().first().value<core::Account>().name, QStringLiteral("admin"));
        QCOMPARE(server->state(), SourceState::signedIn);

        QVERIFY(fake.tell(QStringLiteral("/fake/state"), {{"must_enroll", true}}));
        for (int i = 0; i < 15; ++i)
            server->tick();
        QVERIFY(reaches(*server, SourceState::idle));
        QCOMPARE(server->standing().problem,
                 QStringLiteral("This account must set up two-factor sign-in. Open this Zorv's page in a browser, "
                                "complete enrollment, then sign in here again."));
        QVERIFY(kept(u"session at " + root).isEmpty());
        QVERIFY(!server->client().hasSession());
    }

    // A display link opens the wall without a sign-in, is kept and told to the wall screen; a
    // key the server no longer knows is forgotten and the form shows the server's words.
    void displayLinks()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        ui::WallScreen screen(*store);
        auto server = source();
        server->setWallScreen(&screen);
        server->connectTo(fake.address() + u"/#key=" + displayKey);
        QVERIFY(reaches(*server, SourceState::signedIn));
        const QString root = server->client().address().toString();
        QCOMPARE(server->standing().role, QStringLiteral("display"));
        QVERIFY(!server->manages());
        QCOMPARE(kept(u"display link at " + root), displayKey.toLatin1());
        QVERIFY(server->savedLinkIsCurrent());
        QCOMPARE(screen.addresses(), QStringList{root});
        QVERIFY(settings->values().servers.isEmpty());

        // Typed again without the key: the saved link is used.
        server->disconnectFromServer();
        QCOMPARE(server->state(), SourceState::idle);
        fake.tell(QStringLiteral("/fake/restart"), {});
        server->connectTo(fake.address());
        QVERIFY(reaches(*server, SourceState::signedIn));
        QCOMPARE(server->standing().role, QStringLiteral("display"));

        // A key of the right form that the server does not know.
        server->disconnectFromServer();
        fake.tell(QStringLiteral("/fake/restart"), {});
        QVERIFY(store->keep(u"display link at " + root, "zorv_" + QByteArray(32, 'z')).ok());
        server->connectTo(fake.address());
        QVERIFY(reaches(*server, SourceState::signInAsked));
        QCOMPARE(server->standing().problem, QStringLiteral("That display link is not known."));
        QVERIFY(kept(u"display link at " + root).isEmpty());

        // A background source ignores a key in the address.
        auto watching = source(QStringLiteral("monitor"));
        watching->setMonitoring(true);
        watching->connectTo(fake.address() + u"/#key=" + displayKey);
        QCOMPARE(watching->state(), SourceState::signInAsked);
    }

    // The server drops a display session: away, the key handed in again, and back in contact
    // at the next tick once a status came.
    void displaySessionComesBack()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        auto server = source(QStringLiteral("server"), 300);
        server->connectTo(fake.address() + u"/#key=" + displayKey);
        QVERIFY(reaches(*server, SourceState::signedIn));
        server->tick();
        QTest::qWait(400);
        QSignalSpy who(server.get(), &ui::Source::whoChanged);
        QSignalSpy left(server.get(), &ui::Source::left);
        fake.clear();
        fake.tell(QStringLiteral("/fake/restart"), {});
        QVERIFY(who.wait(longEnough));
        QCOMPARE(server->state(), SourceState::away);
        QVERIFY(fake.count(QStringLiteral("POST /api/v1/display")) == 1);
        QVERIFY(QTest::qWaitFor([&] { return server->feed().following(); }, longEnough));
        server->tick();
        QCOMPARE(server->state(), SourceState::signedIn);
        QCOMPARE(left.size(), 0);
    }

    // Wall files go through only while signed in; an answer for a view that went is dropped.
    void wallFiles()
    {
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        auto server = source();
        QObject view;
        int resets = 0;
        std::optional<base::Result<core::WallFile>> exported;
        const auto exportInto = [&](QObject* asking) {
            server->exportWall(asking, {QStringLiteral("devices")}, {}, secret("test"),
                               [&](base::Result<core::WallFile> file) { exported = std::move(file); },
                               [&] { ++resets; });
        };
        exportInto(&view);
        QCOMPARE(resets, 1);
        QVERIFY(!exported);
        QVERIFY(fake.seen().isEmpty());

        QVERIFY(signedIn(*server, fake, false));
        exportInto(&view);
        QVERIFY(QTest::qWaitFor([&] { return exported.has_value(); }, longEnough));
        QVERIFY(exported->ok());
        QVERIFY(core::isSealedFile(exported->value().bytes) == exported->value().sealed);

        std::optional<base::Result<core::FileContents>> read;
        server->readFile(&view, exported->value().bytes, {}, [&](auto result) { read = std::move(result); }, [] {});
        QVERIFY(QTest::qWaitFor([&] { return read.has_value(); }, longEnough));
        QCOMPARE(read->value().devices->size(), 3);

        exported.reset();
        {
            QObject gone;
            exportInto(&gone);
        }
        QTest::qWait(500);
        QVERIFY(!exported);

        // The session ends before the health answer: nothing is sent.
        fake.clear();
        exportInto(&view);
        server->reset();
        QVERIFY(QTest::qWaitFor([&] { return exported.has_value(); }, longEnough));
        QCOMPARE(exported->error().codeText(), QStringLiteral("devozid:not_sent"));
        QCOMPARE(exported->error().messageText(),
                 QStringLiteral("The wall was left before this could be sent. Nothing was sent."));
        QVERIFY(!fake.seen().contains(QStringLiteral("POST /api/v1/export")));
    }
};

QTEST_GUILESS_MAIN(ServerSourceTest)
#include "tst_server_source.moc"
