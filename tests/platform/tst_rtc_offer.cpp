// The WebRTC layer as the offering side, against a werift far end that answers on loopback.
#include "platform/rtc/rtc.h"
#include "support/far_end.h"
#include "support/rtc_record.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

namespace rtc = zorv::platform::rtc;

class RtcOffer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { RtcRecord::the().clear(); }
    void refusals();
    void offerMeetsAnswer();
};

void RtcOffer::refusals()
{
    QVERIFY(rtc::addTrack(987654, videoDescription) < 0);
    QVERIFY(rtc::addChannel(987654, "rpc") < 0);
    QVERIFY(rtc::send(987654, "x", -1) < 0);
    QVERIFY(!rtc::isOpen(987654));
    QVERIFY(rtc::deleteConnection(987654) < 0);

    int pc = rtc::makeConnection({{"127.0.0.1"}, 0});
    QVERIFY(pc > 0);
    QVERIFY(rtc::addTrack(pc, "m=audio 9 UDP/TLS/RTP/SAVPF 0\r\n") < 0);
    QVERIFY(rtc::addTrack(pc, "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\n") < 0); // no rtpmap
    QVERIFY(rtc::localDescription(pc, nullptr, 0) < 0); // nothing made yet
    QVERIFY(rtc::setRemoteDescription(pc, "not sdp", rtc::DescriptionKind::Answer) < 0);
    // No answer can be made without the far end's offer: the library's refusal is the answer.
    QVERIFY(rtc::startLocalDescription(pc, rtc::DescriptionKind::Answer) < 0);
    int channel = rtc::addChannel(pc, "rpc");
    QVERIFY(channel > 0);
    QVERIFY(!rtc::isOpen(channel));
    QVERIFY(rtc::send(channel, "early", -1) < 0);
    QVERIFY(rtc::deleteTrack(channel) < 0); // a channel is not a track
    QCOMPARE(rtc::deleteChannel(channel), 0);
    QVERIFY(rtc::deleteChannel(channel) < 0);
    QCOMPARE(rtc::deleteConnection(pc), 0);
    QVERIFY(rtc::makeConnection({{"not an address"}, 0}) < 0);
}

void RtcOffer::offerMeetsAnswer()
{
    RtcRecord& record = RtcRecord::the();
    int pc = rtc::makeConnection({{"127.0.0.1"}, 65537});
    QVERIFY(pc > 0);
    int track = rtc::addTrack(pc, videoDescription);
    QVERIFY(track > 0);
    QCOMPARE(rtc::keepReceiverReports(track), 0);
    int rpc = rtc::addChannel(pc, "rpc");
    int hid = rtc::addChannel(pc, "hidrpc");
    QVERIFY(rpc > 0 && hid > 0);
    RtcRecord::listen(pc, track, {rpc, hid});
    QCOMPARE(rtc::startLocalDescription(pc, rtc::DescriptionKind::Offer), 0);
    QTRY_VERIFY_WITH_TIMEOUT(record.gatheringComplete(pc), 10000);

    // The offer holds every candidate and the video section exactly as described.
    QByteArray offer = localText(pc);
    QCOMPARE(record.sizeWhenGathered.value(pc), offer.size() + 1);
    QVERIFY2(offer.contains("a=candidate:") && offer.contains("127.0.0.1"), offer.constData());
    QVERIFY(offer.contains("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"));
    QVERIFY(offer.contains("a=mid:0\r\n"));
    QVERIFY(offer.contains("a=recvonly\r\n"));
    QVERIFY(offer.contains("a=fmtp:96 profile-level-id=42e01f;packetization-mode=1;"
                           "level-asymmetry-allowed=1\r\n"));
    QVERIFY(offer.contains("a=rtcp-fb:96 nack pli\r\n"));
    // The data section is offered on its own port, not as bundle-only (port 0).
    QVERIFY(offer.contains("m=application 9 "));
    QVERIFY(!offer.contains("a=bundle-only"));
    QVERIFY(offer.contains("a=group:BUNDLE 0 "));
    QVERIFY(rtc::localDescription(pc, offer.data(), 10) < 0); // too small a buffer

    FarEnd far(QStringLiteral("answerer"));
    far.tell({{QStringLiteral("offer"), QString::fromUtf8(offer)}});
    QByteArray answer = far.waitFor(QStringLiteral("answer"))[QStringLiteral("answer")].toString().toUtf8();
    QVERIFY(!answer.isEmpty());
    QList<QByteArray> candidates;
    QByteArray description = withoutCandidates(answer, candidates);
    QVERIFY(!candidates.isEmpty());
    // An answer without ICE credentials is refused by the library, and so by the call.
    QVERIFY(rtc::setRemoteDescription(pc, withoutIceCredentials(description).constData(),
                                      rtc::DescriptionKind::Answer) < 0);
    QCOMPARE(rtc::setRemoteDescription(pc, description.constData(), rtc::DescriptionKind::Answer), 0);
    for (const QByteArray& c : candidates)
        QCOMPARE(rtc::addRemoteCandidate(pc, c.constData(), nullptr), 0);

    QTRY_COMPARE_WITH_TIMEOUT(record.lastState(pc), int(rtc::ConnectionConnected), 10000);
    QVERIFY(rtc::isOpen(track));

    // The socket that carries the media holds a burst of several large key pictures: 2 MiB
    // asked (the kernel reports twice that), past the system's cap as root, up to the cap
    // (net.core.rmem_max) otherwise; the default is 212,992 bytes.
    QFile cap(QStringLiteral("/proc/sys/net/core/rmem_max"));
    QVERIFY(cap.open(QIODevice::ReadOnly));
    const int asked = 2 * 1024 * 1024;
    const int allowed = geteuid() == 0 ? asked : std::min(asked, cap.readAll().trimmed().toInt());
    QTRY_COMPARE_WITH_TIMEOUT(receiveBufferOfPort(firstCandidatePort(offer)), 2 * allowed, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(record.openedCount(), 2, 10000);
    QVERIFY(rtc::isOpen(rpc) && rtc::isOpen(hid));

    // Raw RTP as sent: one SSRC, the offered payload type, no sequence number skipped.
    QTRY_VERIFY_WITH_TIMEOUT(record.packetCount() >= 100, 15000);
    auto packets = record.packetsCopy();
    QVERIFY(consecutive(packets));
    for (const auto& p : packets) {
        QCOMPARE(p.track, track);
        QCOMPARE(p.ssrc, packets[0].ssrc);
        QCOMPARE(p.payloadType, 96);
    }

    // Messages both ways, text and binary, up to 50 KB; the far end sends each one back.
    QByteArray text = QByteArray("hello, snowman \xe2\x98\x83");
    QByteArray bigText(50 * 1024, 'a');
    for (int i = 0; i < bigText.size(); ++i)
        bigText[i] = char('a' + i % 26);
    QByteArray bigBinary(50 * 1024, '\0');
    for (int i = 0; i < bigBinary.size(); ++i)
        bigBinary[i] = char(i * 7);
    QCOMPARE(rtc::send(rpc, text.constData(), -1), 0);
    QCOMPARE(rtc::send(rpc, bigText.constData(), -1), 0);
    QCOMPARE(rtc::send(hid, bigBinary.constData(), int(bigBinary.size())), 0);
    int buffered = rtc::bufferedAmount(hid);
    QVERIFY(buffered >= 0 && buffered <= bigBinary.size());
    QByteArray tooLarge(65538, 'x');
    QVERIFY(rtc::send(hid, tooLarge.constData(), int(tooLarge.size())) < 0);

    QTRY_COMPARE_WITH_TIMEOUT(record.messagesCopy().size(), 3, 10000);
    // Each channel keeps its own order; the two channels may interleave either way.
    auto messages = record.messagesCopy();
    decltype(messages) onRpc, onHid;
    for (const auto& message : messages)
        (message.channel == rpc ? onRpc : onHid).append(message);
    QCOMPARE(onRpc.size(), 2);
    QCOMPARE(onHid.size(), 1);
    QVERIFY(onRpc[0].text);
    QCOMPARE(onRpc[0].bytes, text);
    QCOMPARE(onRpc[1].bytes, bigText);
    QCOMPARE(onHid[0].channel, hid);
    QVERIFY(!onHid[0].text);
    QCOMPARE(onHid[0].bytes, bigBinary);
    QCOMPARE(rtc::bufferedAmount(hid), 0);

    // Forty large sends at once: millions of bytes wait in the layer before the transport
    // takes them, and all of them go in the end.
    const QByteArray large(65000, 'b');
    int most = 0;
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(rtc::send(hid, large.constData(), int(large.size())), 0);
        most = std::max(most, rtc::bufferedAmount(hid));
    }
    QVERIFY2(most > 1000000, QByteArray::number(most).constData());
    QTRY_COMPARE_WITH_TIMEOUT(rtc::bufferedAmount(hid), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(record.messagesCopy().size(), 3 + 40, 30000);

    // A key-frame request reaches the far end as RTCP PLI.
    QCOMPARE(rtc::askKeyFrame(track), 0);
    QVERIFY(!far.waitFor(QStringLiteral("pli")).isEmpty());
    QCOMPARE(record.farChannelCount(), 0);

    // A channel the far end opens is reported (and let go by the record's callback).
    far.tell({{QStringLiteral("open"), QStringLiteral("far")}});
    QTRY_COMPARE_WITH_TIMEOUT(record.farChannelCount(), 1, 10000);

    // Letting go while packets still come: nothing is called afterwards.
    QCOMPARE(rtc::deleteChannel(rpc), 0);
    QCOMPARE(rtc::deleteChannel(hid), 0);
    QCOMPARE(rtc::deleteConnection(pc), 0);
    int seen = record.packetCount();
    far.passOver(QStringLiteral("sent"));
    QVERIFY(!far.waitFor(QStringLiteral("sent")).isEmpty());
    QVERIFY(!far.waitFor(QStringLiteral("sent")).isEmpty());
    QCOMPARE(record.packetCount(), seen);
    QVERIFY(rtc::askKeyFrame(track) < 0);
    QVERIFY(rtc::send(hid, "x", 1) < 0);
}

QTEST_GUILESS_MAIN(RtcOffer)
#include "tst_rtc_offer.moc"
