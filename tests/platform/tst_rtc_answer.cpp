// The WebRTC layer as the answering side, against a werift far end that offers one H.264
// track on loopback.
#include "platform/rtc/rtc.h"
#include "support/far_end.h"
#include "support/rtc_record.h"

#include <QRegularExpression>
#include <QTest>

namespace rtc = zorv::platform::rtc;

namespace {

QByteArray localText(int connection)
{
    int size = rtc::localDescription(connection, nullptr, 0);
    if (size <= 0)
        return {};
    QByteArray text(size, '\0');
    if (rtc::localDescription(connection, text.data(), size) != size)
        return {};
    text.chop(1);
    return text;
}

// The receiving side's media description for the offer's first H.264 payload type.
QByteArray answerDescription(const QByteArray& offer, int& payloadType)
{
    auto rtpmap = QRegularExpression(QStringLiteral("a=rtpmap:(\\d+) H264/90000")).match(QString::fromUtf8(offer));
    payloadType = rtpmap.captured(1).toInt();
    QString pt = rtpmap.captured(1);
    auto fmtp = QRegularExpression(QStringLiteral("a=fmtp:%1 ([^\\r\\n]*)").arg(pt)).match(QString::fromUtf8(offer));
    auto mid = QRegularExpression(QStringLiteral("m=video[^\\n]*\\n(?:[^\\n]*\\n)*?a=mid:([^\\r\\n]*)"))
                   .match(QString::fromUtf8(offer));
    return QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF %1\r\na=mid:%2\r\na=recvonly\r\na=rtcp-mux\r\n"
                          "a=rtpmap:%1 H264/90000\r\na=fmtp:%1 %3\r\na=rtcp-fb:%1 nack pli\r\n")
        .arg(pt, mid.captured(1), fmtp.captured(1))
        .toUtf8();
}

struct Answered {
    int pc = -1;
    int track = -1;
    int payloadType = -1;
    QByteArray description;
    QByteArray answer;
};

// Answers the far end's offer and hands the answer over; returns once connected.
void answerFarEnd(FarEnd& far, Answered& into)
{
    QByteArray offer = far.waitFor(QStringLiteral("offer"))[QStringLiteral("offer")].toString().toUtf8();
    QVERIFY(!offer.isEmpty());
    into.description = answerDescription(offer, into.payloadType);
    QVERIFY(into.payloadType > 0);

    into.pc = rtc::makeConnection({{"127.0.0.1"}, 65536});
    QVERIFY(into.pc > 0);
    into.track = rtc::addTrack(into.pc, into.description.constData());
    QVERIFY(into.track > 0);
    RtcRecord::listen(into.pc, into.track, {});
    QByteArray text;
    QList<QByteArray> candidates;
    for (const QByteArray& line : offer.split('\n')) {
        QByteArray l = line.trimmed();
        if (l.startsWith("a=candidate:"))
            candidates.append(l);
        else if (!l.isEmpty())
            text += l + "\r\n";
    }
    QCOMPARE(rtc::setRemoteDescription(into.pc, text.constData(), rtc::DescriptionKind::Offer), 0);
    for (const QByteArray& c : candidates)
        QCOMPARE(rtc::addRemoteCandidate(into.pc, c.constData(), nullptr), 0);
    QCOMPARE(rtc::startLocalDescription(into.pc, rtc::DescriptionKind::Answer), 0);
    QTRY_VERIFY_WITH_TIMEOUT(RtcRecord::the().gatheringComplete(into.pc), 10000);
    into.answer = localText(into.pc);
    QVERIFY(!into.answer.isEmpty());
    far.tell({{QStringLiteral("answer"), QString::fromUtf8(into.answer)}});
    QTRY_COMPARE_WITH_TIMEOUT(RtcRecord::the().lastState(into.pc), int(rtc::ConnectionConnected), 10000);
}

} // namespace

class RtcAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { RtcRecord::the().clear(); }
    void answerReceivesVideo_data();
    void answerReceivesVideo();
    void trackLetGoWhilePacketsCome();
};

void RtcAnswer::answerReceivesVideo_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("baseline") << QStringLiteral("baseline");
    QTest::newRow("main") << QStringLiteral("main");
}

void RtcAnswer::answerReceivesVideo()
{
    QFETCH(QString, profile);
    RtcRecord& record = RtcRecord::the();
    FarEnd far(QStringLiteral("offerer"), profile);
    Answered a;
    answerFarEnd(far, a);
    if (QTest::currentTestFailed())
        return;

    // The answer is DTLS server and carries the video section exactly as described.
    QVERIFY2(a.answer.contains("a=setup:passive"), a.answer.constData());
    QVERIFY(!a.answer.contains("a=setup:active"));
    for (const QByteArray& line : a.description.split('\n'))
        if (!line.trimmed().isEmpty())
            QVERIFY2(a.answer.contains(QByteArray(line.trimmed() + "\r\n")), line.constData());
    QVERIFY(!a.answer.contains("ccm fir"));
    QVERIFY(a.answer.contains("a=candidate:"));

    QTRY_VERIFY_WITH_TIMEOUT(record.packetCount() >= 100, 15000);
    auto packets = record.packetsCopy();
    for (qsizetype i = 1; i < packets.size(); ++i)
        QCOMPARE(packets[i].sequence, quint16(packets[i - 1].sequence + 1));
    for (const auto& p : packets) {
        QCOMPARE(p.ssrc, packets[0].ssrc);
        QCOMPARE(p.payloadType, a.payloadType);
    }

    QCOMPARE(rtc::askKeyFrame(a.track), 0);
    QVERIFY(!far.waitFor(QStringLiteral("pli")).isEmpty());
    QCOMPARE(rtc::deleteTrack(a.track), 0);
    QCOMPARE(rtc::deleteConnection(a.pc), 0);
}

void RtcAnswer::trackLetGoWhilePacketsCome()
{
    RtcRecord& record = RtcRecord::the();
    FarEnd far(QStringLiteral("offerer"));
    Answered a;
    answerFarEnd(far, a);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(record.packetCount() > 0, 15000);

    QCOMPARE(rtc::deleteTrack(a.track), 0);
    record.deletedTrack = a.track;
    far.passOver(QStringLiteral("sent"));
    QVERIFY(!far.waitFor(QStringLiteral("sent")).isEmpty());
    QVERIFY(!far.waitFor(QStringLiteral("sent")).isEmpty());
    QCOMPARE(record.packetsAfterDelete.load(), 0);
    QVERIFY(rtc::askKeyFrame(a.track) < 0);
    QVERIFY(!rtc::isOpen(a.track));
    QCOMPARE(rtc::deleteConnection(a.pc), 0);
    QVERIFY(rtc::deleteConnection(a.pc) < 0);
}

QTEST_GUILESS_MAIN(RtcAnswer)
#include "tst_rtc_answer.moc"
