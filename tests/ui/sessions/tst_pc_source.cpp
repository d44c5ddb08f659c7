#include "core/alerts/screen_watch.h"
#include "core/localwall/local_wall.h"
#include "core/secrets/secret_store.h"
#include "core/store/settings.h"
#include "core/wall/wall_feed.h"
#include "ui/sessions/pc_source.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using core::LocalWall;
using core::OwnKvm;
using ui::PcSource;

namespace {

// The tests here keep no password.
class NoSecrets : public core::SecretStore {
public:
    base::Result<void> keep(const QString&, const QByteArray&) override { return base::Error("secrets", "none"); }
    QByteArray find(const QString&) override { return {}; }
    base::Result<std::optional<QByteArray>> read(const QString&) override { return std::optional<QByteArray>(); }
    void forget(const QString&) override {}
    base::Result<QStringList> names() override { return QStringList(); }
    base::Result<void> erase(const QString&) override { return {}; }
};

// A KVM that was never asked what it is: the wall lists it and sends it nothing.
OwnKvm unasked(const QString& id, const QString& address)
{
    OwnKvm record;
    record.id = id;
    record.name = id;
    record.address = address;
    record.kind = address.startsWith(u"vnc") ? QStringLiteral("vnc") : QStringLiteral("kvmd");
    record.asked = false;
    return record;
}

// Lets the local wall's answers (each on a later turn) come.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestPcSource : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    NoSecrets secrets;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<LocalWall> local;
    std::unique_ptr<PcSource> source;

    void open(const QList<OwnKvm>& kvms)
    {
        source.reset();
        local.reset();
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        core::SettingsValues values = settings->values();
        values.kvms = kvms;
        QVERIFY(settings->save(values).ok());
        local = std::make_unique<LocalWall>(*settings, secrets, core::DriverPaces());
        source = std::make_unique<PcSource>(local.get(), 4000);
    }

private Q_SLOTS:
    void init() { open({unasked("0000000a", "https://127.0.0.1:9")}); }
    void cleanup()
    {
        source.reset();
        local.reset();
        settings.reset();
    }

    void itAnswersAsThisPc()
    {
        QCOMPARE(source->key(), QStringLiteral("pc"));
        QCOMPARE(&source->wall(), static_cast<core::WallSource*>(local.get()));
        QCOMPARE(source->media(), static_cast<core::MediaPlace*>(local.get()));
        QCOMPARE(source->server(), nullptr);
        QCOMPARE(source->screenWatch(), &local->screenWatch());
        QVERIFY(source->manages());
        QVERIFY(!source->lostContact());
        QVERIFY(!source->hasWall() && !source->inContact());
        source->enter();
        QVERIFY(source->hasWall() && source->inContact());
        QVERIFY(!source->lostContact());
        QSignalSpy state(source.get(), &ui::Source::stateChanged);
        source->tick();
        QVERIFY(state.isEmpty());
    }

    void enteringAndLeaving()
    {
        QSignalSpy entered(source.get(), &ui::Source::entered);
        QSignalSpy left(source.get(), &ui::Source::left);
        QSignalSpy emptied(source.get(), &ui::Source::emptied);
        QStringList order;
        connect(source.get(), &ui::Source::left, this, [&] { order << "left"; });
        connect(source.get(), &ui::Source::emptied, this, [&] { order << "emptied"; });

        source->leave(); // not open: nothing, the generation stays
        QVERIFY(left.isEmpty() && emptied.isEmpty());
        QCOMPARE(source->generation(), quint64(0));

        source->enter();
        source->enter();
        QCOMPARE(entered.size(), 1);
        const auto account = entered.at(0).at(0).value<core::Account>();
        QCOMPARE(account.id, QStringLiteral("this-pc"));
        QCOMPARE(account.role, QStringLiteral("admin"));
        QVERIFY(account.name.isEmpty() && !account.token && !account.mustEnroll);

        source->leave();
        source->leave();
        QCOMPARE(order, QStringList({"left", "emptied"}));
        QCOMPARE(source->generation(), quint64(1));
        QVERIFY(!source->hasWall());

        source->enter();
        QCOMPARE(entered.size(), 2);
        QCOMPARE(source->generation(), quint64(1));
    }

    // The local wall's changes reach the feed only while the source is in use: entered, or
    // watched in the background by a feed that follows.
    void localChangesReachTheFeed_data()
    {
        QTest::addColumn<bool>("entered");
        QTest::addColumn<bool>("monitored");
        QTest::addColumn<bool>("following");
        QTest::addColumn<bool>("heard");

        QTest::newRow("entered") << true << false << true << true;
        QTest::newRow("monitored and following") << false << true << true << true;
        QTest::newRow("monitored, feed stopped") << false << true << false << false;
        QTest::newRow("neither, feed following") << false << false << true << false;
        QTest::newRow("neither") << false << false << false << false;
    }
    void localChangesReachTheFeed()
    {
        QFETCH(bool, entered);
        QFETCH(bool, monitored);
        QFETCH(bool, following);
        QFETCH(bool, heard);

        core::WallFeed& feed = source->feed();
        if (entered)
            source->enter();
        source->setMonitored(monitored);
        if (following) {
            QSignalSpy first(&feed, &core::WallFeed::statusChanged);
            feed.start();
            QTRY_COMPARE(first.size(), 1);
            settle();
        }
        QSignalSpy kvms(source.get(), &PcSource::kvmsChanged);
        QSignalSpy wall(&feed, &core::WallFeed::wallChanged);
        QSignalSpy statuses(&feed, &core::WallFeed::statusChanged);

        Q_EMIT local->changed();
        QCOMPARE(kvms.size(), heard ? 1 : 0);
        settle();
        QCOMPARE(wall.size(), heard ? 1 : 0);
        QCOMPARE(statuses.size(), heard ? 1 : 0);
        QCOMPARE(feed.machines().size(), following ? 1 : 0);

        // A device that answered asks the statuses only.
        Q_EMIT local->cameToSomething();
        settle();
        QCOMPARE(wall.size(), heard ? 1 : 0);
        QCOMPARE(statuses.size(), heard ? 2 : 0);
        QCOMPARE(kvms.size(), heard ? 1 : 0);
    }

    void allEncrypted_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("encrypted");

        QTest::newRow("no KVM") << QStringList{} << true;
        QTest::newRow("https and vncs") << QStringList{"https://127.0.0.1:9", "vncs://127.0.0.1:5901"} << true;
        QTest::newRow("one over http") << QStringList{"https://127.0.0.1:9", "http://127.0.0.1:10"} << false;
        QTest::newRow("plain vnc") << QStringList{"vnc://127.0.0.1:5901"} << false;
    }
    void allEncrypted()
    {
        QFETCH(QStringList, addresses);
        QFETCH(bool, encrypted);
        QList<OwnKvm> kvms;
        for (const QString& address : addresses)
            kvms.append(unasked(QStringLiteral("%1").arg(kvms.size() + 1, 8, 10, QLatin1Char('0')), address));
        open(kvms);
        QCOMPARE(local->kvms().size(), addresses.size());
        QCOMPARE(source->allEncrypted(), encrypted);
    }
};

QTEST_GUILESS_MAIN(TestPcSource)
#include "tst_pc_source.moc"
