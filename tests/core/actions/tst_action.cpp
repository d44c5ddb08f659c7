#include "core/actions/action.h"
#include "core/actions/own_action.h"
#include "core/wall/wall_records.h"
// The base layer's wipe watch, compiled in here rather than into every test.
#include "../../base/support/wipe_watch.cpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zorv::core;

Q_DECLARE_METATYPE(zorv::core::Action)

namespace {

Action withWatchingAndBatch(Action action, bool watching, const QString& batch)
{
    action.watching = watching;
    action.batch = batch;
    return action;
}

Action keysWithText()
{
    Action action = Action::keys(QStringLiteral("MetaLeft"));
    action.typed = QStringLiteral("not sent");
    action.portNumber = 4;
    return action;
}

std::optional<QStringList> words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* word : list)
        out.append(QString::fromUtf8(word));
    return out;
}

} // namespace

class ActionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachKindSendsOnlyWhatItCarries_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("a bare kind") << Action(QStringLiteral("power_on")) << QByteArray(R"({"action":"power_on"})");
        QTest::newRow("keys") << Action::keys(QStringLiteral("ControlLeft,AltLeft,Delete"))
                              << QByteArray(R"({"action":"keys","keys":"ControlLeft,AltLeft,Delete"})");
        QTest::newRow("port") << Action::port(3) << QByteArray(R"({"action":"port","port":3})");
        QTest::newRow("text from the large view")
            << withWatchingAndBatch(Action::text(QStringLiteral("abc"), true), true, QString())
            << QByteArray(R"({"action":"text","enter":true,"text":"abc","watching":true})");
        QTest::newRow("empty text still sends text and enter") << Action::text(QString(), false)
                                                               << QByteArray(R"({"action":"text","enter":false,"text":""})");
        QTest::newRow("keys with stray fields") << keysWithText() << QByteArray(R"({"action":"keys","keys":"MetaLeft"})");
        QTest::newRow("wake with a batch") << withWatchingAndBatch(Action::wake(QStringLiteral("aa:bb:cc:dd:ee:ff")), false, QStringLiteral("b1"))
                                           << QByteArray(R"({"action":"wol","batch":"b1","mac":"aa:bb:cc:dd:ee:ff"})");
        QTest::newRow("text that needs escapes") << Action::text(QStringLiteral("a\"\\\n\u00e9"), false)
                                                 << QByteArray("{\"action\":\"text\",\"enter\":false,\"text\":\"a\\\"\\\\\\n\xc3\xa9\"}");
    }
    void eachKindSendsOnlyWhatItCarries()
    {
        QFETCH(Action, action);
        QFETCH(QByteArray, body);
        QCOMPARE(actionBody(action), body);
    }

    // A saved action goes out by its id and change counter; whether it types a text stays here.
    void aSavedActionRoundTrips()
    {
        SavedAction saved;
        saved.id = QStringLiteral("0a1b2c3d");
        saved.kind = ActionKind::Text;
        saved.changed = 2147483647;
        const Action action = Action::custom(saved);
        QCOMPARE(action.kind, QStringLiteral("custom"));
        QVERIFY(action.customIsText);

        const QJsonObject read = QJsonDocument::fromJson(actionBody(action)).object();
        QCOMPARE(read.keys(), (QStringList{"action", "custom_changed", "custom_id"}));
        Action back(read.value("action").toString());
        back.customId = read.value("custom_id").toString();
        back.customChanged = read.value("custom_changed").toInt();
        back.customIsText = true;
        QCOMPARE(back, action);

        saved.kind = ActionKind::Keys;
        QVERIFY(!Action::custom(saved).customIsText);
    }

    void aNewActionIsEmpty()
    {
        const Action action(QStringLiteral("reboot"));
        Action expected;
        expected.kind = QStringLiteral("reboot");
        QCOMPARE(action, expected);
        QVERIFY(!action.enter && !action.watching && !action.customIsText);
        QCOMPARE(action.portNumber, 0);
        QCOMPARE(action.customChanged, 0);
    }

    // A typed text taken over by another record's copy or move is zeroed, as at the end.
    void aTextGivenUpIsZeroed_data()
    {
        QTest::addColumn<bool>("byMove");
        QTest::newRow("copied over") << false;
        QTest::newRow("moved over") << true;
    }

    void aTextGivenUpIsZeroed()
    {
        QFETCH(bool, byMove);
        Action action = Action::text(QString(u"hunter2 is the password"_qs).append(u'!'), true);
        const void* block = action.typed.constData();
        const Action other = Action::keys(QStringLiteral("MetaLeft"));
        WipeWatch watch;
        if (byMove)
            action = Action(other);
        else
            action = other;
        QVERIFY(watch.of(block));
        QVERIFY(watch.of(block)->allZero);
        QCOMPARE(action, other);
    }

    void theListInForceDecides_data()
    {
        QTest::addColumn<std::optional<QStringList>>("machineCan");
        QTest::addColumn<bool>("withStatus");
        QTest::addColumn<std::optional<QStringList>>("statusCan");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("allowed");
        const std::optional<QStringList> none;
        QTest::newRow("status list wins") << words({"text"}) << true << words({"keys"}) << "keys" << true;
        QTest::newRow("status list refuses the machine's word") << words({"text"}) << true << words({"keys"}) << "text" << false;
        QTest::newRow("no status: machine list") << words({"text"}) << false << none << "text" << true;
        QTest::newRow("status without list: machine list") << words({"text"}) << true << none << "keys" << false;
        QTest::newRow("no list anywhere") << none << true << none << "anything" << true;
        QTest::newRow("empty list in force") << none << true << std::optional<QStringList>(QStringList{}) << "live" << false;
        QTest::newRow("compared exactly") << words({"Keys"}) << false << none << "keys" << false;
    }
    void theListInForceDecides()
    {
        QFETCH(std::optional<QStringList>, machineCan);
        QFETCH(bool, withStatus);
        QFETCH(std::optional<QStringList>, statusCan);
        QFETCH(QString, word);
        QFETCH(bool, allowed);
        Machine machine;
        machine.can = machineCan;
        Status status;
        status.can = statusCan;
        QCOMPARE(allowsAction(machine, withStatus ? &status : nullptr, word), allowed);
    }

    void recordsStartFromTheirDefaults()
    {
        const Status status;
        QCOMPARE(status.state, QStringLiteral("connecting"));
        QVERIFY(status.picture);
        QCOMPARE(status.ports.active, -1);
        QVERIFY(!status.screen && !status.console && !status.atx.enabled && !status.media_offered);
        QVERIFY(!status.can && !status.server && !status.fingerbot && !status.media && !status.last_seen_ago);
        QVERIFY(isMacAddress(QStringLiteral("aa:BB:cc-dd:ee:0f")));
        QVERIFY(!isMacAddress(QStringLiteral("aabbccddeeff")));
        QVERIFY(!isMacAddress(QStringLiteral("aa:bb:cc:dd:ee:ff\n")));
    }
};

QTEST_APPLESS_MAIN(ActionTest)
#include "tst_action.moc"
