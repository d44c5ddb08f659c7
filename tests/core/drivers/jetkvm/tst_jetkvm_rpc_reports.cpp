// Keys and pointer as JSON-RPC calls to the fake JetKVM (which answers no "hidrpc" handshake):
// the reports queued while a call is in flight, merged and dropped where the JetKVM ends up the
// same, kept apart by viewer and kind; the bounded queue; a press whose call went unanswered is
// released and the connection made anew.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

#include <QJsonArray>

using zorv::core::JetKvmConnection;
using Report = zorv::core::JetKvmConnection::Report;
using namespace zorv::test;

namespace {

// One report a viewer sends, as the tables write it.
struct Sent {
    Report report;
    quint64 grant = 1;
    bool mayMerge = true;
    bool releasing = false;
};

Sent keys(QList<int> usages, quint64 grant = 1)
{
    return {Report{0, 0, usages, 0, 0, 0}, grant, false};
}
Sent at(int x, int y, int buttons = 0)
{
    return {Report{1, 0, {}, x, y, buttons}};
}
Sent by(int dx, int dy, quint64 grant = 1)
{
    return {Report{2, 0, {}, dx, dy, 0}, grant};
}
Sent turned(int dy)
{
    return {Report{3, 0, {}, 0, dy, 0}};
}

} // namespace

Q_DECLARE_METATYPE(QList<Sent>)

class TestJetKvmRpcReports : public JetKvmRigTest {
    Q_OBJECT

    // A device of the fake that waits little for the "hidrpc" handshake the fake never answers.
    std::unique_ptr<zorv::core::JetKvmDevice> device()
    {
        const zorv::core::JetKvmPace before = rig.paces;
        rig.paces.handshakeLimit = 300;
        auto made = rig.device();
        rig.paces = before;
        return made;
    }

    // The ready connection of a device of the fake, its keys on the JSON-RPC road.
    QPointer<JetKvmConnection> connectionOf(zorv::core::JetKvmDevice& device)
    {
        std::optional<zorv::base::Result<QPointer<JetKvmConnection>>> got;
        device.theViewer().withConnection(true, [&](auto result) { got = std::move(result); });
        if (!QTest::qWaitFor([&] { return got.has_value(); }, 45000) || !got->ok())
            return {};
        return got->value();
    }

    // Every report call the fake heard, in order: "method" then its parameters' values.
    QStringList reportCalls()
    {
        QStringList calls;
        for (const QJsonValue& word : rig.read(QStringLiteral("/fake/signalling")).value("heard").toArray()) {
            const QJsonObject call = word.toObject().value("rpc").toObject();
            const QString method = call.value("method").toString();
            if (!method.endsWith(QStringLiteral("Report")))
                continue;
            QStringList values;
            for (const QJsonValue& value : call.value("params").toObject()) {
                if (value.isArray()) {
                    QStringList usages;
                    for (const QJsonValue& usage : value.toArray())
                        usages << QString::number(usage.toInt());
                    values << u'[' + usages.join(u',') + u']';
                } else {
                    values << QString::number(value.toInt());
                }
            }
            calls << method + u' ' + values.join(u' ');
        }
        return calls;
    }

private Q_SLOTS:
    void queuedWhileACallIsInFlight_data();
    void queuedWhileACallIsInFlight();
    void aFullQueueMakesTheConnectionAnew();
    void anUnansweredPressIsReleased();
    void aPressAnsweredAfterATakeOverIsReleased();
};

void TestJetKvmRpcReports::queuedWhileACallIsInFlight_data()
{
    QTest::addColumn<QList<Sent>>("sent");
    QTest::addColumn<QJsonObject>("media");
    QTest::addColumn<QStringList>("calls");
    // The first report's call is in flight while the rest are queued.
    QTest::newRow("relative moves merge within one report's reach")
        << QList<Sent>{by(10, 0), by(50, 0), by(50, 0), by(50, 0)} << QJsonObject()
        << QStringList{"relMouseReport 0 10 0", "relMouseReport 0 100 0", "relMouseReport 0 50 0"};
    QTest::newRow("a wheel turn merges past an absolute move")
        << QList<Sent>{at(100, 100), turned(2), at(200, 200), turned(3)} << QJsonObject()
        << QStringList{"absMouseReport 0 100 100", "wheelReport 0 5", "absMouseReport 0 200 200"};
    QTest::newRow("an absolute move does not pass a relative one")
        << QList<Sent>{at(1, 1), at(2, 2), by(5, 0), at(3, 3)} << QJsonObject()
        << QStringList{"absMouseReport 0 1 1", "absMouseReport 0 2 2", "relMouseReport 0 5 0", "absMouseReport 0 3 3"};
    QTest::newRow("equal wheel turns double")
        << QList<Sent>{at(1, 1), turned(60), turned(60)} << QJsonObject()
        << QStringList{"absMouseReport 0 1 1", "wheelReport 0 120"};
    QTest::newRow("a repeated keyboard state goes once")
        << QList<Sent>{keys({4}), keys({5}), keys({5})} << QJsonObject()
        << QStringList{"keyboardReport [4] 0", "keyboardReport [5] 0"};
    QTest::newRow("another viewer's moves stay apart")
        << QList<Sent>{by(10, 0), by(20, 0, 1), by(20, 0, 2)} << QJsonObject()
        << QStringList{"relMouseReport 0 10 0", "relMouseReport 0 20 0", "relMouseReport 0 20 0"};
    QTest::newRow("a release at the last position when none was sent is dropped")
        << QList<Sent>{{Report{1, 0, {}, 0, 0, 0}, 1, false, true}, keys({4})} << QJsonObject()
        << QStringList{"keyboardReport [4] 0"};
    QTest::newRow("a refused report lets the next one go")
        << QList<Sent>{keys({4}), keys({5})} << QJsonObject{{"fail", QJsonObject{{"keyboardReport", "busy"}}}}
        << QStringList{"keyboardReport [4] 0", "keyboardReport [5] 0"};
}

void TestJetKvmRpcReports::queuedWhileACallIsInFlight()
{
    QFETCH(QList<Sent>, sent);
    QFETCH(QJsonObject, media);
    QFETCH(QStringList, calls);
    QVERIFY(rig.set({{"hid", "nohid"}, {"media", media}}));
    const auto device = this->device();
    const QPointer<JetKvmConnection> connection = connectionOf(*device);
    QVERIFY(connection);
    QCOMPARE(connection->keyRoad(), JetKvmConnection::Road::JsonRpc);
    for (const Sent& one : sent)
        QCOMPARE(connection->sendReport(one.report, one.grant, one.mayMerge, one.releasing), std::nullopt);
    QVERIFY(QTest::qWaitFor([&] { return !connection->liveKeysPending(); }, 20000));
    QTRY_COMPARE(reportCalls(), calls);
}

void TestJetKvmRpcReports::aFullQueueMakesTheConnectionAnew()
{
    QVERIFY(rig.set({{"hid", "nohid"}}));
    rig.paces.queueLimit = 4;
    const auto device = this->device();
    rig.paces.queueLimit = zorv::core::JetKvmPace().queueLimit;
    const QPointer<JetKvmConnection> connection = connectionOf(*device);
    QVERIFY(connection);
    for (int key = 4; key < 9; ++key) // one in flight, four queued
        QCOMPARE(connection->sendReport(keys({key}).report, 1, false, false), std::nullopt);
    const std::optional<zorv::base::Error> refused = connection->sendReport(keys({9}).report, 1, false, false);
    QVERIFY(refused);
    QCOMPARE(failure(*refused), QStringLiteral("dropped: The connection to the JetKVM was made anew (it was not "
                                               "keeping up with keys and the mouse)"));
    QVERIFY(QTest::qWaitFor([&] { return !connection || connection->isClosed(); }, 20000));
}

void TestJetKvmRpcReports::anUnansweredPressIsReleased()
{
    QVERIFY(rig.set({{"hid", "nohid"}, {"media", QJsonObject{{"late", QJsonObject{{"keyboardReport", 3000}}}}}}));
    rig.paces.reportAnswerLimit = 300;
    const auto device = this->device();
    rig.paces.reportAnswerLimit = zorv::core::JetKvmPace().reportAnswerLimit;
    const QPointer<JetKvmConnection> connection = connectionOf(*device);
    QVERIFY(connection);
    QCOMPARE(connection->sendReport(keys({4}).report, 1, false, false), std::nullopt);
    QCOMPARE(connection->sendReport(keys({4, 5}).report, 1, false, false), std::nullopt);
    QVERIFY(QTest::qWaitFor([&] { return !connection || connection->isClosed(); }, 20000));
    QVERIFY(!connection || connection->renewal() == QStringLiteral("it stopped answering keys and the mouse"));
    // The press went, the queued one did not, and the release followed the time-out.
    QTRY_COMPARE(reportCalls(), QStringList({"keyboardReport [4] 0", "keyboardReport [] 0"}));
}

void TestJetKvmRpcReports::aPressAnsweredAfterATakeOverIsReleased()
{
    QVERIFY(rig.set({{"hid", "nohid"}, {"media", QJsonObject{{"late", QJsonObject{{"keyboardReport", 2500}}}}}}));
    rig.paces.quietLimit = 20000; // the taken connection waits for its answers however loaded the machine
    const auto device = this->device();
    rig.paces.quietLimit = zorv::core::JetKvmPace().quietLimit;
    const QPointer<JetKvmConnection> connection = connectionOf(*device);
    QVERIFY(connection);
    QCOMPARE(connection->sendReport(keys({4}).report, 1, false, false), std::nullopt);
    QVERIFY(rig.tell(QStringLiteral("/fake/session"),
                     {{"event", QJsonObject{{"method", "otherSessionConnected"}, {"params", QJsonValue()}}}}));
    QVERIFY(QTest::qWaitFor([&] { return !connection || connection->isTaken(); }, 10000));
    // The JetKVM carried the press out after its own console took over: it is let go of.
    QTRY_COMPARE(reportCalls(), QStringList({"keyboardReport [4] 0", "keyboardReport [] 0"}));
}

QTEST_GUILESS_MAIN(TestJetKvmRpcReports)
#include "tst_jetkvm_rpc_reports.moc"
