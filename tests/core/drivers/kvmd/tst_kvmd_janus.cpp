// The reader of the Janus service's messages: the error codes the journal keeps of the
// messages that end a run.
#include "core/drivers/kvmd/kvmd_janus.h"

#include <QTest>

using zorv::core::JanusMessage;
using zorv::core::readJanus;

class TestKvmdJanus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsErrorCodes_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("code");
        QTest::newRow("error") << QByteArray(R"({"janus":"error","error":{"code":458,"reason":"No such session"}})")
                               << int(JanusMessage::ending) << qint64(458);
        QTest::newRow("no code") << QByteArray(R"({"janus":"hangup","error":{"code":"458"}})")
                                 << int(JanusMessage::ending) << qint64(-1);
        QTest::newRow("code beyond 64 bits") << QByteArray(R"({"janus":"timeout","error":{"code":1e300}})")
                                             << int(JanusMessage::ending) << qint64(-1);
        QTest::newRow("code far below") << QByteArray(R"({"janus":"detached","error":{"code":-9.3e18}})")
                                        << int(JanusMessage::ending) << qint64(-1);
        QTest::newRow("plugin code beyond 64 bits")
            << QByteArray(R"({"janus":"event","sender":2,"plugindata":{"plugin":"janus.plugin.ustreamer",)"
                          R"("data":{"error_code":1e19}}})")
            << int(JanusMessage::event) << qint64(-1);
        QTest::newRow("plugin code") << QByteArray(R"({"janus":"event","sender":2,"plugindata":{"plugin":)"
                                                   R"("janus.plugin.ustreamer","data":{"error_code":456.7}}})")
                                     << int(JanusMessage::event) << qint64(456);
    }

    void readsErrorCodes()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, kind);
        QFETCH(qint64, code);
        const JanusMessage read = readJanus(message);
        QCOMPARE(int(read.kind), kind);
        QCOMPARE(kind == JanusMessage::ending ? read.errorCode : read.streamerErrorCode, code);
        if (kind == JanusMessage::event)
            QVERIFY(read.streamerFailed);
    }
};

QTEST_GUILESS_MAIN(TestKvmdJanus)
#include "tst_kvmd_janus.moc"
