// The offering side against a werift far end that answers on loopback and sends H.264.
#include "core/rtc/rtc_offer.h"
#include "core/rtc/sdp_text.h"
// The werift far end of the layer's own tests, compiled in here rather than into every test.
#include "../platform/support/far_end.cpp"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using zorv::core::WebRtcOffer;

namespace {

WebRtcOffer::Settings settings()
{
    WebRtcOffer::Settings s;
    s.profiles = {"profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1"};
    s.channels = {{"rpc", true, 65536}, {"hidrpc", false, 64}};
    s.loopbackAllowed = true;
    s.offerWaitMs = 10000;
    return s;
}

QByteArray answerTo(FarEnd& far, const QByteArray& offer)
{
    far.tell({{QStringLiteral("offer"), QString::fromUtf8(offer)}});
    return far.waitFor(QStringLiteral("answer"))[QStringLiteral("answer")].toString().toUtf8();
}

// Has the far end send count messages on a channel: bytes of text or binary, or the word.
void farSays(FarEnd& far, const char* label, bool text, int bytes, int count = 1, const QString& word = {})
{
    QJsonObject send{{QStringLiteral("send"), QString::fromLatin1(label)},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("bytes"), bytes},
                     {QStringLiteral("count"), count}};
    if (!word.isNull())
        send.insert(QStringLiteral("word"), word);
    far.tell(send);
}

} // namespace

class RtcOfferTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openNeedsOneToEightProfiles()
    {
        WebRtcOffer::Settings none = settings();
        none.profiles.clear();
        WebRtcOffer empty(none);
        QVERIFY(!empty.open());
        QVERIFY(!empty.open());
        WebRtcOffer::Settings nine = settings();
        nine.profiles = QList<QByteArray>(9, "packetization-mode=1");
        QVERIFY(!WebRtcOffer(nine).open());
        WebRtcOffer fine(settings());
        QVERIFY(fine.open());
        QVERIFY(!fine.open());
        QVERIFY(!fine.takeAnswer("v=0\r\n"));  // no offer yet
        QVERIFY(fine.closing() == false);
        fine.close();
        QVERIFY(fine.closing());
    }

    void videoAndMessagesBothWays()
    {
        WebRtcOffer offer(settings());
        QSignalSpy ready(&offer, &WebRtcOffer::offerReady);
        QSignalSpy opened(&offer, &WebRtcOffer::channelOpened);
        QSignalSpy said(&offer, &WebRtcOffer::said);
        QSignalSpy pictures(&offer, &WebRtcOffer::pictureCame);
        QSignalSpy failed(&offer, &WebRtcOffer::failed);
        QVERIFY(offer.open());
        QVERIFY(ready.wait(15000));
        const QByteArray text = ready.first().first().toByteArray();
        QVERIFY(text.contains("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"));
        QVERIFY(text.contains("a=recvonly\r\n"));
        QVERIFY(zorv::core::sdp::applicationMid(text));
        QVERIFY(!text.contains("a=bundle-only"));

        // Its only key picture is the first, so nothing settles a request but the pacing.
        FarEnd far(QStringLiteral("answerer"), QStringLiteral("baseline"), QStringLiteral("once"));
        const QByteArray answer = answerTo(far, text);
        QVERIFY(!answer.isEmpty());
        QVERIFY(offer.takeAnswer(answer));
        QVERIFY(!offer.takeAnswer(answer));  // once only
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 15000);

        // Messages within each channel's limit go and come back; others are refused.
        QVERIFY(offer.say(0, "{\"jsonrpc\":\"2.0\"}"));
        QVERIFY(offer.say(1, QByteArray(64, '\0')));
        QVERIFY(offer.waiting(1) >= 0 && offer.waiting(1) <= 64);
        QVERIFY(!offer.say(1, QByteArray(65, 'x')));
        QVERIFY(!offer.say(0, QByteArray("a\0b", 3)));
        QVERIFY(!offer.say(2, "x"));
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 2, 10000);
        // The two channels may come back in either order.
        auto first = said[0][0].value<WebRtcOffer::Said>();
        auto second = said[1][0].value<WebRtcOffer::Said>();
        if (first.channel == 1)
            std::swap(first, second);
        QCOMPARE(first.channel, 0);
        QCOMPARE(first.bytes, QByteArray("{\"jsonrpc\":\"2.0\"}"));
        QCOMPARE(second.channel, 1);
        QCOMPARE(second.bytes, QByteArray(64, '\0'));
        QVERIFY(first.arrivedUs > 0 && second.arrivedUs > 0);
        QTRY_COMPARE_WITH_TIMEOUT(offer.waiting(1), 0, 5000);

        // Pictures come whole, from a key picture on.
        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 20, 15000);
        QVERIFY(pictures[0][1].toBool());
        QVERIFY(pictures[0][0].toByteArray().startsWith(QByteArrayView("\0\0\0\1\x67", 5)));
        QVERIFY(offer.lastPictureAt() > 0);

        // Key-frame requests reach the far end as PLI, no more often than once a second. The
        // first may be owed to the request the stream's start made; one asked right after a
        // request went is owed for the rest of the gap.
        far.passOver(QStringLiteral("pli"));
        const int plisBefore = far.count(QStringLiteral("pli"));
        offer.askKeyFrame();
        offer.askKeyFrame();
        QVERIFY(!far.waitFor(QStringLiteral("pli"), 5000).isEmpty());
        QElapsedTimer between;
        between.start();
        offer.askKeyFrame();
        offer.askKeyFrame();
        QVERIFY(!far.waitFor(QStringLiteral("pli"), 5000).isEmpty());
        QVERIFY2(between.elapsed() >= 500, "the owed request went before its time");
        QCOMPARE(far.count(QStringLiteral("pli")) - plisBefore, 2);
        QCOMPARE(failed.size(), 0);

        // Closing while packets still arrive: nothing more is emitted.
        offer.close();
        const qsizetype seen = pictures.size();
        far.passOver(QStringLiteral("sent"));
        QVERIFY(!far.waitFor(QStringLiteral("sent")).isEmpty());
        QVERIFY(!far.waitFor(QStringLiteral("sent")).isEmpty());
        QCOMPARE(pictures.size(), seen);
        QVERIFY(!offer.say(0, "x"));
        QVERIFY(!offer.sayAnyway(0, "x"));
    }

    // What the far end sends is taken only in its channel's kind and size; a predicate may
    // end the session; more than may wait fails the connection.
    void farEndMessagesAreChecked()
    {
        WebRtcOffer::Settings limited = settings();
        limited.mostMessagesWaiting = 4;
        std::atomic<int> textsSeen = 0;  // the predicate runs on the layer's thread
        limited.meansEnding = [&textsSeen](QByteArrayView text) {
            ++textsSeen;
            return text == "bye";
        };
        WebRtcOffer offer(limited);
        QSignalSpy ready(&offer, &WebRtcOffer::offerReady);
        QSignalSpy opened(&offer, &WebRtcOffer::channelOpened);
        QSignalSpy said(&offer, &WebRtcOffer::said);
        QSignalSpy failed(&offer, &WebRtcOffer::failed);
        QVERIFY(offer.open());
        QVERIFY(ready.wait(15000));
        FarEnd far(QStringLiteral("answerer"));
        QVERIFY(offer.takeAnswer(answerTo(far, ready.first().first().toByteArray())));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 15000);

        farSays(far, "hidrpc", false, 65);  // over the channel's 64 bytes
        farSays(far, "hidrpc", true, 10);   // text on a binary channel
        farSays(far, "rpc", false, 10);     // binary on a text channel
        farSays(far, "hidrpc", false, 64);
        farSays(far, "rpc", true, 0, 1, QStringLiteral("{\"ok\":1}"));
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(offer.counts().tooLarge, quint64(1), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(offer.counts().wrongKind, quint64(2), 5000);
        QStringList heard;
        for (const auto& word : std::as_const(said))
            heard.append(QString::number(word[0].value<WebRtcOffer::Said>().channel) + ':'
                         + QString::number(word[0].value<WebRtcOffer::Said>().bytes.size()));
        heard.sort();
        QCOMPARE(heard, QStringList({QStringLiteral("0:8"), QStringLiteral("1:64")}));

        // A channel of the far end's own is let go and counted.
        far.tell({{QStringLiteral("open"), QStringLiteral("far")}});
        QTRY_COMPARE_WITH_TIMEOUT(offer.counts().farChannels, quint64(1), 10000);

        // The far end's word that ends the session: sending is refused, but not anyway.
        QVERIFY(!offer.closing());
        farSays(far, "rpc", true, 0, 1, QStringLiteral("bye"));
        QTRY_VERIFY_WITH_TIMEOUT(offer.closing(), 10000);
        QVERIFY(!offer.say(0, "x"));
        QVERIFY(offer.sayAnyway(0, "x"));
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 4, 10000);  // "bye" and the echoed "x"
        QCOMPARE(failed.size(), 0);

        // Ten messages while the GUI thread takes none: past four waiting the connection fails.
        const int before = textsSeen;
        farSays(far, "rpc", true, 5, 10);
        QElapsedTimer waited;
        waited.start();
        while (textsSeen < before + 10 && waited.elapsed() < 10000)
            QThread::yieldCurrentThread();
        QCOMPARE(int(textsSeen), before + 10);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("The far end sent more than is taken."));
        QCOMPARE(said.size(), 4 + 4);
    }

    // Offered baseline (96) and main (97), a far end that speaks main only answers 97: the
    // pictures it sends on that payload type come whole, from its key picture on.
    void anAnswerMayChooseTheSecondProfile()
    {
        WebRtcOffer::Settings both = settings();
        both.profiles = {"profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1",
                         "profile-level-id=4d001f;packetization-mode=1;level-asymmetry-allowed=1"};
        WebRtcOffer offer(both);
        QSignalSpy ready(&offer, &WebRtcOffer::offerReady);
        QSignalSpy pictures(&offer, &WebRtcOffer::pictureCame);
        QSignalSpy failed(&offer, &WebRtcOffer::failed);
        QVERIFY(offer.open());
        QVERIFY(ready.wait(15000));
        FarEnd far(QStringLiteral("answerer"), QStringLiteral("main"));
        const QByteArray text = ready.first().first().toByteArray();
        QCOMPARE(text.count("a=mid:0\r\n"), 1);
        const QByteArray answer = answerTo(far, text);
        QVERIFY2(answer.contains("m=video 9 UDP/TLS/RTP/SAVPF 97\r\n"), answer.constData());
        QVERIFY(offer.takeAnswer(answer));
        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 20, 15000);
        QVERIFY(pictures[0][1].toBool());
        QVERIFY(pictures[0][0].toByteArray().startsWith(QByteArrayView("\0\0\0\1\x67\x4d", 6)));
        QCOMPARE(failed.size(), 0);
    }

    // An answer the library refuses (here: without ICE credentials) is not taken.
    void anAnswerTheLibraryRefusesIsNotTaken()
    {
        WebRtcOffer offer(settings());
        QSignalSpy ready(&offer, &WebRtcOffer::offerReady);
        QSignalSpy failed(&offer, &WebRtcOffer::failed);
        QSignalSpy opened(&offer, &WebRtcOffer::channelOpened);
        QVERIFY(offer.open());
        QVERIFY(ready.wait(15000));
        FarEnd far(QStringLiteral("answerer"));
        const QByteArray answer = answerTo(far, ready.first().first().toByteArray());
        QVERIFY(!answer.isEmpty());
        QVERIFY(!offer.takeAnswer(withoutIceCredentials(answer)));
        QVERIFY(failed.isEmpty());
        QVERIFY(opened.isEmpty());
    }

    void answersThatDoNotFitAreRefused()
    {
        WebRtcOffer offer(settings());
        QSignalSpy ready(&offer, &WebRtcOffer::offerReady);
        QVERIFY(offer.open());
        QVERIFY(ready.wait(15000));
        const QByteArray text = ready.first().first().toByteArray();
        FarEnd far(QStringLiteral("answerer"));
        const QByteArray answer = answerTo(far, text);
        QVERIFY(!answer.isEmpty());
        QVERIFY(!offer.takeAnswer(QByteArray(answer).replace("a=mid:0", "a=mid:9")));
        QVERIFY(!offer.takeAnswer(QByteArray(answer).replace("m=application 9", "m=application 0")));
        QVERIFY(!offer.takeAnswer(answer + QByteArray(1, '\0')));
        QVERIFY(offer.takeAnswer(answer));

        // Candidates judged and counted.
        QVERIFY(!offer.addCandidate("candidate:1 1 tcp 1 10.0.0.1 9 typ host"));
        QVERIFY(!offer.addCandidate("candidate:1 1 udp 1 kvm.local 9 typ host"));
        QVERIFY(!offer.addCandidate("candidate:1 1 udp 1 0.0.0.1 9 typ host"));
        QVERIFY(!offer.addCandidate("candidate:" + QByteArray(2040, 'a') + " 1 udp 1 10.0.0.1 9 typ host"));
        const WebRtcOffer::Counts counts = offer.counts();
        QCOMPARE(counts.candidatesNotUdp, quint64(1));
        QCOMPARE(counts.candidatesNamed, quint64(1));
        QCOMPARE(counts.candidatesUnreachable, quint64(1));
        QCOMPARE(counts.candidatesMalformed, quint64(1));
        QCOMPARE(counts.candidatesAll, quint64(4));
    }
};

QTEST_GUILESS_MAIN(RtcOfferTest)
#include "tst_rtc_offering.moc"
