// What a call made in the moment between the WebRTC side's end and the GUI thread's hearing of it
// is told: a JetKVM whose own console took it as taken, a peer connection that failed as the
// channel gone. The test holds the GUI thread still in that moment: the fake is told over a
// socket written without the event loop, and the call goes out as soon as the WebRTC side ends;
// a failed peer connection is stood for by closing the WebRTC side under the connection, which
// refuses every send from then on as a failed one does.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>

using zorv::base::Result;
using zorv::core::JetKvmConnection;
using namespace zorv::test;

namespace zorv::core {

// The tests' look inside a JetKVM connection.
struct JetKvmConnectionProbe {
    static bool peerEnding(const JetKvmConnection& connection)
    {
        return !connection.peer || connection.peer->closing();
    }
    static void failPeer(JetKvmConnection& connection) { connection.peer->close(); }
};

} // namespace zorv::core

namespace {

// POST of a JSON object to the fake, written and sent without the event loop.
bool toldStill(const QUrl& address, const QString& path, const QJsonObject& body)
{
    QTcpSocket socket;
    socket.connectToHost(address.host(), quint16(address.port()));
    if (!socket.waitForConnected(5000))
        return false;
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    socket.write("POST " + path.toLatin1() + " HTTP/1.1\r\nHost: " + address.authority().toLatin1()
                 + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                 + QByteArray::number(data.size()) + "\r\n\r\n" + data);
    if (!socket.waitForBytesWritten(5000))
        return false;
    // Its answer says the fake did it.
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200");
}

} // namespace

class TestJetKvmTakeOver : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void aCallAtTheEndTellsWhatEnded_data();
    void aCallAtTheEndTellsWhatEnded();
};

void TestJetKvmTakeOver::aCallAtTheEndTellsWhatEnded_data()
{
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QString>("words");
    QTest::newRow("taken by its own console")
        << QJsonObject{{"event", QJsonObject{{"method", "otherSessionConnected"}, {"params", QJsonValue()}}}}
        << QStringLiteral("in_use: Someone is using this JetKVM's own console. It shows its picture to one viewer at a time.");
    QTest::newRow("the peer connection failed") << QJsonObject() << QStringLiteral("dropped: The JetKVM closed the channel it is asked over");
}

void TestJetKvmTakeOver::aCallAtTheEndTellsWhatEnded()
{
    QFETCH(QJsonObject, told);
    QFETCH(QString, words);
    const auto device = rig.device();
    const Result<QPointer<JetKvmConnection>> got = answerTo<QPointer<JetKvmConnection>>(
        [&](auto answer) { device->theViewer().withConnection(false, answer); });
    QVERIFY(got.ok());
    JetKvmConnection& connection = *got.value();
    // A call answered: the JetKVM's end of "rpc" is there to send the event on.
    std::optional<Result<zorv::core::json::Value>> answered;
    connection.ask(QStringLiteral("getVideoState"), {}, [&](Result<zorv::core::json::Value> result) { answered = result; });
    QVERIFY(QTest::qWaitFor([&] { return answered.has_value(); }, 20000));
    QVERIFY(answered->ok());
    answered.reset();

    if (told.isEmpty())
        zorv::core::JetKvmConnectionProbe::failPeer(connection);
    else
        QVERIFY(toldStill(rig.address(), QStringLiteral("/fake/session"), told));
    QElapsedTimer waited;
    waited.start();
    while (!zorv::core::JetKvmConnectionProbe::peerEnding(connection) && waited.elapsed() < 20000)
        QThread::yieldCurrentThread();
    QVERIFY(zorv::core::JetKvmConnectionProbe::peerEnding(connection));
    QVERIFY(!connection.isClosed());

    connection.ask(QStringLiteral("getVideoState"), {}, [&](Result<zorv::core::json::Value> result) { answered = result; });
    QVERIFY(QTest::qWaitFor([&] { return answered.has_value(); }, 20000));
    QCOMPARE(answered->ok() ? QStringLiteral("ok") : failure(answered->error()), words);
}

QTEST_GUILESS_MAIN(TestJetKvmTakeOver)
#include "tst_jetkvm_take_over.moc"
