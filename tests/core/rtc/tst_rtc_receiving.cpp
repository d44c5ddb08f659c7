// The receiving side against a werift far end that offers on loopback and sends H.264.
#include "core/rtc/rtc_receiver.h"
// The werift far end of the layer's own tests, compiled in here rather than into every test.
#include "../platform/support/far_end.cpp"

#include <QSignalSpy>
#include <QTest>

using zorv::core::WebRtcReceiver;

class RtcReceivingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offersWithoutUsableVideoAreRefused()
    {
        WebRtcReceiver receiver({64, true});
        QVERIFY(!receiver.answer("v=0\r\n"));
        QVERIFY(!receiver.addCandidate("candidate:1 1 udp 1 127.0.0.1 9 typ host"));
        QCOMPARE(receiver.picturesLetGo(), quint64(0));
    }

    // An offer the library refuses (no ICE credentials): false at once, nothing made.
    void anOfferTheLibraryRefusesIsNotAnswered()
    {
        FarEnd far(QStringLiteral("offerer"));
        const QByteArray offer = far.waitFor(QStringLiteral("offer"))[QStringLiteral("offer")].toString().toUtf8();
        QVERIFY(!offer.isEmpty());
        WebRtcReceiver receiver({64, true});
        QVERIFY(!receiver.answer(withoutIceCredentials(offer)));
        QVERIFY(!receiver.addCandidate("candidate:1 1 udp 1 127.0.0.1 9 typ host"));  // nothing made
        QVERIFY(receiver.answer(offer));  // a sound offer is answered after it
        receiver.close();
    }

    void picturesFromTheFarEnd()
    {
        // Its only key picture is the first, so no key picture settles the request asked below.
        FarEnd far(QStringLiteral("offerer"), QStringLiteral("baseline"), QStringLiteral("once"));
        const QByteArray offer = far.waitFor(QStringLiteral("offer"))[QStringLiteral("offer")].toString().toUtf8();
        QVERIFY(!offer.isEmpty());

        WebRtcReceiver receiver({64, true});
        QSignalSpy ready(&receiver, &WebRtcReceiver::answerReady);
        QSignalSpy pictures(&receiver, &WebRtcReceiver::pictureCame);
        QSignalSpy failed(&receiver, &WebRtcReceiver::failed);
        QVERIFY(receiver.answer(offer));
        QVERIFY(!receiver.answer(offer));  // one connection at a time
        QVERIFY(ready.wait(15000));
        const QByteArray answer = ready.first().first().toByteArray();
        QVERIFY(answer.contains("a=recvonly"));
        far.tell({{QStringLiteral("answer"), QString::fromUtf8(answer)}});

        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 20, 15000);
        QVERIFY(pictures[0][1].toBool());
        QVERIFY(pictures[0][0].toByteArray().startsWith(QByteArrayView("\0\0\0\1\x67", 5)));
        QCOMPARE(failed.size(), 0);

        far.passOver(QStringLiteral("pli"));
        receiver.askKeyFrame();
        QVERIFY(!far.waitFor(QStringLiteral("pli")).isEmpty());

        // Candidates beyond the usable ones are counted.
        QVERIFY(!receiver.addCandidate("candidate:1 1 udp 1 224.0.0.1 9 typ host"));
        QVERIFY(!receiver.addCandidate(QByteArray(2049, 'c')));
        QCOMPARE(receiver.addressesRefused().candidatesUnreachable, quint64(1));
        QCOMPARE(receiver.addressesRefused().candidatesMalformed, quint64(1));
        QCOMPARE(receiver.addressesRefused().candidatesAll, quint64(2));

        // Closing while packets still arrive: nothing more is emitted; it may answer again.
        receiver.close();
        const qsizetype seen = pictures.size();
        far.passOver(QStringLiteral("sent"));
        QVERIFY(!far.waitFor(QStringLiteral("sent")).isEmpty());
        QVERIFY(!far.waitFor(QStringLiteral("sent")).isEmpty());
        QCOMPARE(pictures.size(), seen);
        QCOMPARE(receiver.addressesRefused().candidatesAll, quint64(2));
        QVERIFY(receiver.answer(offer));
        receiver.close();
    }
};

QTEST_GUILESS_MAIN(RtcReceivingTest)
#include "tst_rtc_receiving.moc"
