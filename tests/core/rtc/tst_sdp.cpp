#include "core/rtc/sdp_text.h"

#include <QTest>
#include <QUrl>

using namespace zorv::core;

namespace {

// An offer as a far end writes one: a data section, then the video section with the lines
// given (after the media line).
QByteArray offer(const QByteArray& mediaLine, const QByteArray& videoLines, const QByteArray& extra = {})
{
    QByteArray text = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                      "a=fingerprint:sha-256 AB:CD\r\n"
                      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:data\r\n";
    text += extra;
    text += mediaLine + "\r\nc=IN IP4 0.0.0.0\r\n" + videoLines;
    return text;
}

const QByteArray videoLine = "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98";
const QByteArray spsBase64 = QByteArray::fromHex("6742c01e").toBase64();
const QByteArray ppsBase64 = QByteArray::fromHex("68ce3c80").toBase64();

QByteArray h264(int type, const QByteArray& fmtp)
{
    const QByteArray number = QByteArray::number(type);
    return "a=rtpmap:" + number + " H264/90000\r\na=fmtp:" + number + ' ' + fmtp + "\r\n";
}

} // namespace

class SdpTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void candidatesAreTakenOut()
    {
        const sdp::Split split = sdp::split("v=0\r\na=candidate:1 1 UDP 5 1.2.3.4 9 typ host\r\na=end-of-candidates\r\n");
        QCOMPARE(split.text, QByteArray("v=0\r\n"));
        QCOMPARE(split.candidates, QList<QByteArray>{"candidate:1 1 UDP 5 1.2.3.4 9 typ host"});

        const sdp::Split kept = sdp::split("v=0\n\nx=1\n\r\n  a=candidate:2\ty=2");
        QCOMPARE(kept.text, QByteArray("v=0\nx=1\n\r\n"));
        QCOMPARE(kept.candidates, QList<QByteArray>{"candidate:2\ty=2"});
    }

    void videoIsChosen_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("allowed");
        QTest::addColumn<int>("payload");  // 0: nothing chosen

        const QByteArray mode1 = "packetization-mode=1";
        const QByteArray usual = "a=mid:0\r\na=sendonly\r\n" + h264(96, "level-asymmetry-allowed=1;" + mode1);
        QTest::newRow("ordinary") << offer(videoLine, usual) << QList<int>{} << 96;
        QTest::newRow("mode 0 passed over")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, "packetization-mode=0") + h264(97, mode1)) << QList<int>{} << 97;
        QTest::newRow("mode missing passed over")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, "profile-level-id=42e01f") + h264(98, mode1)) << QList<int>{}
            << 98;
        QTest::newRow("high profile")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, mode1 + ";profile-level-id=640c1f")) << QList<int>{} << 96;
        QTest::newRow("profile 58 refused")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, mode1 + ";profile-level-id=58000d")) << QList<int>{} << 0;
        QTest::newRow("upper-case profile")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, mode1 + "; profile-level-id = 4D001F ")) << QList<int>{} << 96;
        QTest::newRow("profile too short")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, mode1 + ";profile-level-id=42e01")) << QList<int>{} << 0;
        QTest::newRow("later fmtp line replaces")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, mode1) + "a=fmtp:96 packetization-mode=0\r\n")
            << QList<int>{} << 0;
        QTest::newRow("parameter sets")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, mode1 + ";sprop-parameter-sets=" + spsBase64 + ',' + ppsBase64))
            << QList<int>{} << 96;
        QTest::newRow("three parameter sets")
            << offer(videoLine,
                     "a=mid:0\r\n" + h264(96, mode1 + ";sprop-parameter-sets=" + spsBase64 + ',' + ppsBase64 + ',' + ppsBase64)
                         + h264(97, mode1))
            << QList<int>{} << 97;
        QTest::newRow("parameter set not Base64")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, mode1 + ";sprop-parameter-sets=Z0L*,aM48gA==")) << QList<int>{}
            << 0;
        QTest::newRow("PPS where the SPS belongs")
            << offer(videoLine, "a=mid:0\r\n" + h264(96, mode1 + ";sprop-parameter-sets=" + ppsBase64 + ',' + ppsBase64))
            << QList<int>{} << 0;
        QTest::newRow("allowed list in the offered order")
            << offer("m=video 9 UDP/TLS/RTP/SAVPF 98 97 96", "a=mid:0\r\n" + h264(96, mode1) + h264(97, mode1) + h264(98, mode1))
            << QList<int>{96, 97} << 97;
        QTest::newRow("rtpmap of a type not offered")
            << offer("m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0\r\n" + h264(100, mode1)) << QList<int>{} << 0;
        QTest::newRow("other codec") << offer(videoLine, "a=mid:0\r\na=rtpmap:96 VP8/90000\r\na=fmtp:96 " + mode1 + "\r\n")
                                     << QList<int>{} << 0;
        QTest::newRow("lower-case codec") << offer(videoLine, "a=mid:0\r\na=rtpmap:96 h264/90000\r\na=fmtp:96 " + mode1 + "\r\n")
                                          << QList<int>{} << 96;
        QTest::newRow("port 0") << offer("m=video 0 UDP/TLS/RTP/SAVPF 96", usual) << QList<int>{} << 0;
        QTest::newRow("other protocol") << offer("m=video 9 RTP/AVP 96", usual) << QList<int>{} << 0;
        QTest::newRow("payload type 95") << offer("m=video 9 UDP/TLS/RTP/SAVPF 96 95", usual) << QList<int>{} << 0;
        QTest::newRow("payload type 128") << offer("m=video 9 UDP/TLS/RTP/SAVPF 96 128", usual) << QList<int>{} << 0;
        QTest::newRow("repeated payload type") << offer("m=video 9 UDP/TLS/RTP/SAVPF 96 96", usual) << QList<int>{} << 0;
        QTest::newRow("no payload type") << offer("m=video 9 UDP/TLS/RTP/SAVPF", usual) << QList<int>{} << 0;
        QTest::newRow("receive only") << offer(videoLine, usual + "a=recvonly\r\n") << QList<int>{} << 0;
        QTest::newRow("inactive") << offer(videoLine, usual + "a=inactive\r\n") << QList<int>{} << 0;
        QTest::newRow("no fingerprint") << QByteArray(offer(videoLine, usual)).replace("a=fingerprint:sha-256", "a=fingerprint:sha-1")
                                        << QList<int>{} << 0;
        QTest::newRow("two video sections")
            << offer(videoLine, usual, "m=video 9 UDP/TLS/RTP/SAVPF 99\r\na=mid:v2\r\n" + h264(99, mode1)) << QList<int>{} << 0;
        QTest::newRow("eight sections") << offer(videoLine, usual, QByteArray("m=audio 9 X 0\r\na=mid:a\r\n").repeated(6))
                                        << QList<int>{} << 96;
        QTest::newRow("nine sections") << offer(videoLine, usual, QByteArray("m=audio 9 X 0\r\na=mid:a\r\n").repeated(7))
                                       << QList<int>{} << 0;
        QTest::newRow("no mid") << offer(videoLine, h264(96, mode1)) << QList<int>{} << 0;
        QTest::newRow("mid with a dot") << offer(videoLine, "a=mid:v.0\r\n" + h264(96, mode1)) << QList<int>{} << 0;
        QTest::newRow("two mids") << offer(videoLine, "a=mid:0\r\na=mid 1\r\n" + usual) << QList<int>{} << 0;
        QTest::newRow("line beginning with a space") << offer(videoLine, " a=x\r\n" + usual) << QList<int>{} << 0;
        QTest::newRow("not version 0 first") << QByteArray(offer(videoLine, usual)).mid(5) << QList<int>{} << 0;
        QTest::newRow("line feeds only") << QByteArray(offer(videoLine, usual)).replace("\r\n", "\n") << QList<int>{} << 0;
        QTest::newRow("a NUL byte") << offer(videoLine, usual) + QByteArray(1, '\0') << QList<int>{} << 0;
        QTest::newRow("a line over 4096 bytes") << offer(videoLine, usual + "a=x:" + QByteArray(4093, 'x') + "\r\n")
                                                << QList<int>{} << 0;
        QTest::newRow("a line of 4096 bytes") << offer(videoLine, usual + "a=x:" + QByteArray(4092, 'x') + "\r\n")
                                              << QList<int>{} << 96;
    }
    void videoIsChosen()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, allowed);
        QFETCH(int, payload);
        const std::optional<sdp::Video> video = sdp::chooseVideo(text, allowed);
        QCOMPARE(video ? video->payloadType : 0, payload);
    }

    void chosenVideoCarriesItsParameters()
    {
        const QByteArray fmtp = "packetization-mode=1;sprop-parameter-sets=" + spsBase64 + ',' + ppsBase64;
        const auto video = sdp::chooseVideo(offer(videoLine, "a=mid:video-1\r\n" + h264(97, fmtp)), {});
        QVERIFY(video);
        QCOMPARE(video->payloadType, 97);
        QCOMPARE(video->mid, QByteArray("video-1"));
        QCOMPARE(video->fmtp, fmtp);
        QCOMPARE(video->sps, QByteArray::fromHex("6742c01e"));
        QCOMPARE(video->pps, QByteArray::fromHex("68ce3c80"));
    }

    // Generic NACK belongs to the chosen type only when offered for it, or for every type.
    void nackIsReadForTheChosenType_data()
    {
        QTest::addColumn<QByteArray>("feedback");
        QTest::addColumn<bool>("nack");
        QTest::newRow("for the type") << QByteArray("a=rtcp-fb:97 nack\r\n") << true;
        QTest::newRow("for every type") << QByteArray("a=rtcp-fb:* nack\r\n") << true;
        QTest::newRow("beside pli") << QByteArray("a=rtcp-fb:97 nack pli\r\na=rtcp-fb:97 nack\r\n") << true;
        QTest::newRow("pli only") << QByteArray("a=rtcp-fb:97 nack pli\r\na=rtcp-fb:97 ccm fir\r\n") << false;
        QTest::newRow("for another type") << QByteArray("a=rtcp-fb:96 nack\r\n") << false;
        QTest::newRow("none") << QByteArray() << false;
    }
    void nackIsReadForTheChosenType()
    {
        QFETCH(QByteArray, feedback);
        QFETCH(bool, nack);
        const auto video = sdp::chooseVideo(
            offer(videoLine, "a=mid:0\r\n" + h264(96, "packetization-mode=0") + h264(97, "packetization-mode=1") + feedback), {});
        QVERIFY(video);
        QCOMPARE(video->payloadType, 97);
        QCOMPARE(video->nack, nack);
    }

    void applicationMidIsFound_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("mid");  // "-": none
        const QByteArray video = "a=mid:0\r\n";
        QTest::newRow("ordinary") << offer(videoLine, video) << QByteArray("data");
        QTest::newRow("port 0") << QByteArray(offer(videoLine, video)).replace("m=application 9", "m=application 0")
                                << QByteArray("-");
        QTest::newRow("two sections") << offer(videoLine, video, "m=application 9 UDP/DTLS/SCTP x\r\na=mid:d2\r\n")
                                      << QByteArray("-");
        QTest::newRow("two fields") << QByteArray(offer(videoLine, video)).replace("m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "m=application 9")
                                    << QByteArray("-");
        QTest::newRow("no mid line") << QByteArray(offer(videoLine, video)).replace("a=mid:data\r\n", "") << QByteArray("-");
        QTest::newRow("two mids") << QByteArray(offer(videoLine, video)).replace("a=mid:data\r\n", "a=mid:data\r\na=mid:d\r\n")
                                  << QByteArray("-");
        QTest::newRow("line beginning with a tab") << offer(videoLine, "\ta=x\r\n") << QByteArray("-");
        QTest::newRow("no section") << QByteArray("v=0\r\na=mid:data\r\n") << QByteArray("-");
    }
    void applicationMidIsFound()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, mid);
        const std::optional<QByteArray> found = sdp::applicationMid(text);
        QCOMPARE(found.value_or("-"), mid);
    }

    void candidatesAreJudged_data()
    {
        QTest::addColumn<QByteArray>("candidate");
        QTest::addColumn<bool>("loopback");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QByteArray>("line");
        const QByteArray usual = "candidate:a+/1 1 udp 2122260223 192.168.1.20 50000 typ host";
        QTest::newRow("ordinary") << usual << false << 0 << QByteArray("candidate:a+/1 1 UDP 2122260223 192.168.1.20 50000 typ host");
        QTest::newRow("fields after the type left out")
            << QByteArray("candidate:1 2 UdP 7 10.0.0.1 9 typ srflx raddr 0.0.0.0 rport 0 generation 0") << false << 0
            << QByteArray("candidate:1 2 UDP 7 10.0.0.1 9 typ srflx");
        QTest::newRow("IPv6") << QByteArray("candidate:1 1 udp 1 FE80:0:0::1 9 typ host") << false << 0
                              << QByteArray("candidate:1 1 UDP 1 fe80::1 9 typ host");
        QTest::newRow("IPv4-mapped IPv6") << QByteArray("candidate:1 1 udp 1 ::ffff:10.1.2.3 9 typ host") << false << 0
                                          << QByteArray("candidate:1 1 UDP 1 10.1.2.3 9 typ host");
        QTest::newRow("leading zeros in numbers") << QByteArray("candidate:1 001 udp 007 10.0.0.1 00009 typ host") << false << 0
                                                  << QByteArray("candidate:1 1 UDP 7 10.0.0.1 9 typ host");
        QTest::newRow("largest numbers") << QByteArray("candidate:1 256 udp 4294967295 10.0.0.1 65535 typ relay") << false << 0
                                         << QByteArray("candidate:1 256 UDP 4294967295 10.0.0.1 65535 typ relay");
        QTest::newRow("loopback allowed") << QByteArray("candidate:1 1 udp 1 127.0.0.1 9 typ host") << true << 0
                                          << QByteArray("candidate:1 1 UDP 1 127.0.0.1 9 typ host");
        QTest::newRow("IPv6 loopback allowed") << QByteArray("candidate:1 1 udp 1 ::1 9 typ host") << true << 0
                                               << QByteArray("candidate:1 1 UDP 1 ::1 9 typ host");
        QTest::newRow("loopback") << QByteArray("candidate:1 1 udp 1 127.0.0.1 9 typ host") << false << 4 << QByteArray();
        QTest::newRow("IPv6 loopback") << QByteArray("candidate:1 1 udp 1 ::1 9 typ host") << false << 4 << QByteArray();
        QTest::newRow("0.0.0.0/8") << QByteArray("candidate:1 1 udp 1 0.1.2.3 9 typ host") << true << 4 << QByteArray();
        QTest::newRow("unspecified IPv6") << QByteArray("candidate:1 1 udp 1 :: 9 typ host") << true << 4 << QByteArray();
        QTest::newRow("IPv4-compatible IPv6") << QByteArray("candidate:1 1 udp 1 ::10.1.2.3 9 typ host") << true << 4 << QByteArray();
        QTest::newRow("multicast") << QByteArray("candidate:1 1 udp 1 224.0.0.251 9 typ host") << true << 4 << QByteArray();
        QTest::newRow("IPv6 multicast") << QByteArray("candidate:1 1 udp 1 ff02::1 9 typ host") << true << 4 << QByteArray();
        QTest::newRow("broadcast") << QByteArray("candidate:1 1 udp 1 255.255.255.255 9 typ host") << true << 4 << QByteArray();
        QTest::newRow("host name") << QByteArray("candidate:1 1 udp 1 kvm.local 9 typ host") << false << 3 << QByteArray();
        QTest::newRow("mDNS name") << QByteArray("candidate:1 1 udp 1 3f1c-aa.local 9 typ host") << false << 3 << QByteArray();
        QTest::newRow("dotted out of range") << QByteArray("candidate:1 1 udp 1 10.0.0.256 9 typ host") << false << 3 << QByteArray();
        QTest::newRow("three dotted parts") << QByteArray("candidate:1 1 udp 1 10.0.1 9 typ host") << false << 3 << QByteArray();
        QTest::newRow("leading zero in the address") << QByteArray("candidate:1 1 udp 1 10.0.0.01 9 typ host") << false << 1 << QByteArray();
        QTest::newRow("leading zero after a colon") << QByteArray("candidate:1 1 udp 1 ::ffff:010.0.0.1 9 typ host") << false << 1 << QByteArray();
        QTest::newRow("TCP") << QByteArray("candidate:1 1 tcp 1 10.0.0.1 9 typ host tcptype active") << false << 2 << QByteArray();
        QTest::newRow("ends in a space") << usual + ' ' << false << 1 << QByteArray();
        QTest::newRow("two spaces") << QByteArray(usual).replace(" udp", "  udp") << false << 1 << QByteArray();
        QTest::newRow("a tab") << QByteArray(usual).replace(" udp", "\tudp") << false << 1 << QByteArray();
        QTest::newRow("seven fields") << QByteArray("candidate:1 1 udp 1 10.0.0.1 9 typ") << false << 1 << QByteArray();
        QTest::newRow("not typ") << QByteArray("candidate:1 1 udp 1 10.0.0.1 9 type host") << false << 1 << QByteArray();
        QTest::newRow("unknown type") << QByteArray("candidate:1 1 udp 1 10.0.0.1 9 typ local") << false << 1 << QByteArray();
        QTest::newRow("component 0") << QByteArray("candidate:1 0 udp 1 10.0.0.1 9 typ host") << false << 1 << QByteArray();
        QTest::newRow("component 257") << QByteArray("candidate:1 257 udp 1 10.0.0.1 9 typ host") << false << 1 << QByteArray();
        QTest::newRow("priority too large") << QByteArray("candidate:1 1 udp 4294967296 10.0.0.1 9 typ host") << false << 1 << QByteArray();
        QTest::newRow("port 0") << QByteArray("candidate:1 1 udp 1 10.0.0.1 0 typ host") << false << 1 << QByteArray();
        QTest::newRow("port 65536") << QByteArray("candidate:1 1 udp 1 10.0.0.1 65536 typ host") << false << 1 << QByteArray();
        QTest::newRow("foundation of 33 bytes") << "candidate:" + QByteArray(33, 'f') + " 1 udp 1 10.0.0.1 9 typ host" << false << 1 << QByteArray();
        QTest::newRow("foundation with a dash") << QByteArray("candidate:a-b 1 udp 1 10.0.0.1 9 typ host") << false << 1 << QByteArray();
        QTest::newRow("no prefix") << QByteArray("a=candidate:1 1 udp 1 10.0.0.1 9 typ host") << false << 1 << QByteArray();
    }
    void candidatesAreJudged()
    {
        QFETCH(QByteArray, candidate);
        QFETCH(bool, loopback);
        QFETCH(int, verdict);
        QFETCH(QByteArray, line);
        const sdp::Judged judged = sdp::judgeCandidate(candidate, loopback);
        QCOMPARE(judged.verdict, verdict);
        QCOMPARE(judged.line, line);
    }

    void loopbackAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "https://localhost:8443" << true;
        QTest::newRow("127.0.0.1") << "https://127.0.0.1" << true;
        QTest::newRow("127.1.2.3") << "http://127.1.2.3" << true;
        QTest::newRow("::1") << "https://[::1]:443" << true;
        QTest::newRow("localhost.example") << "https://localhost.example" << false;
        QTest::newRow("a LAN address") << "https://192.168.1.2" << false;
        QTest::newRow("a name") << "https://kvm" << false;
    }
    void loopbackAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopback(QUrl(address)), loopback);
    }
};

QTEST_GUILESS_MAIN(SdpTest)
#include "tst_sdp.moc"
