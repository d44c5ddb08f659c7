// How a session's merged wall opens lives: a machine of this PC straight from its wall, a
// server's machine through the shared live (two viewers, one ask of the source), a refusal
// told after the call once the shared live has gone, and the place key lives are shared under.
#include "core/support/scripted_wall_source.h"
#include "support/scripted_source.h"

#include "core/server/server_client.h"
#include "ui/live/shared_live.h"
#include "ui/sessions/merged_wall.h"
#include "ui/sessions/session_lives.h"
#include "ui/wall/wall_view.h"

#include <QTest>

using namespace zorv;
using namespace zorv::ui;

namespace {

// A wall source that counts the lives asked of it and never answers them.
class AskedWall : public test::ArrangedWallSource {
public:
    void openLive(const QString& id, core::Live::Need, Answer<std::unique_ptr<core::Live>>) override
    {
        asked.append(id);
    }
    QStringList asked;
};

// A source of the test whose lives are counted; with a client it is a server's.
class LiveSource : public test::ScriptedSource {
public:
    LiveSource(const QString& key, core::ServerClient* server)
        : test::ScriptedSource(key)
    {
        client = server;
    }
    core::WallSource& wall() override { return lives; }
    AskedWall lives;
};

using Answered = std::optional<base::Result<std::unique_ptr<core::Live>>>;

MergedWall::LiveAnswer keepIn(Answered& answered)
{
    return [&answered](base::Result<std::unique_ptr<core::Live>> got) { answered = std::move(got); };
}

} // namespace

class TestSessionLives : public QObject {
    Q_OBJECT

    WallView own{nullptr, 20000};
    std::unique_ptr<MergedWall> wall;
    core::ServerClient client;
    std::unique_ptr<LiveSource> pc;
    std::unique_ptr<LiveSource> server;

private Q_SLOTS:
    void init()
    {
        wall = std::make_unique<MergedWall>(own);
        pc = std::make_unique<LiveSource>(QStringLiteral("pc"), nullptr);
        server = std::make_unique<LiveSource>(QStringLiteral("server"), &client);
        QVERIFY(client.setAddress(QStringLiteral("http://127.0.0.1:9")).ok());
        QVERIFY(wall->addSource(*pc));
        QVERIFY(wall->addSource(*server));
    }
    void cleanup()
    {
        wall.reset();
        pc.reset();
        server.reset();
    }

    void thisPcsMachineIsAskedOfItsWall()
    {
        SharedLive lives(5000);
        const auto open = sessionLiveOpener(lives, *wall);
        Answered answered;
        open(Reached{&pc->lives, QStringLiteral("a1"), QStringLiteral("pc")}, {}, keepIn(answered));
        QCOMPARE(pc->lives.asked, QStringList{QStringLiteral("a1")});
    }

    void aServersMachineIsAskedOnceForTwoViewers()
    {
        SharedLive lives(5000);
        const auto open = sessionLiveOpener(lives, *wall);
        Answered first;
        Answered second;
        const Reached r{&server->lives, QStringLiteral("m1"), QStringLiteral("server")};
        open(r, {}, keepIn(first));
        open(r, {}, keepIn(second));
        QVERIFY(!first && !second);
        QTRY_VERIFY(first && second);
        QVERIFY(first->ok() && second->ok());
        QTRY_COMPARE(server->lives.asked, QStringList{QStringLiteral("m1")});
        QVERIFY(pc->lives.asked.isEmpty());
    }

    // Once the session's shared live is gone, a live asked is refused, after the call.
    void aLiveAskedAfterTheSharedLiveIsRefused()
    {
        auto lives = std::make_unique<SharedLive>(5000);
        const auto open = sessionLiveOpener(*lives, *wall);
        lives.reset();
        Answered answered;
        open(Reached{&server->lives, QStringLiteral("m1"), QStringLiteral("server")}, {}, keepIn(answered));
        QVERIFY(!answered);
        QTRY_VERIFY(answered.has_value());
        QVERIFY(!answered->ok());
        QCOMPARE(answered->error().code, std::string("devozid:source_closed"));
        QVERIFY(server->lives.asked.isEmpty());
    }

    void placeKeys_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("certificate");
        QTest::addColumn<bool>("same");
        QTest::newRow("the same server") << "http://127.0.0.1:9" << QByteArray() << true;
        QTest::newRow("another port") << "http://127.0.0.1:10" << QByteArray() << false;
        QTest::newRow("another certificate") << "http://127.0.0.1:9" << QByteArray(32, 'c') << false;
    }
    void placeKeys()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, certificate);
        core::ServerClient other;
        QVERIFY(other.setAddress(address).ok());
        other.setCertificate(certificate);
        const QString key = placeKeyOf(client);
        QCOMPARE(key.size(), 64);
        QTEST(placeKeyOf(other) == key, "same");
    }
};

QTEST_GUILESS_MAIN(TestSessionLives)
#include "tst_session_lives.moc"
