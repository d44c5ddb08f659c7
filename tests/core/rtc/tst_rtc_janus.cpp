// test-links: libavcodec libavutil
// The receiving side against a real Janus gateway on loopback: its streaming plugin offers the
// H.264 that ffmpeg feeds it over RTP, and the pictures that come out decode whole.
#include "core/rtc/rtc_receiver.h"
#include "support/h264_decoder.h"
// The far end runner of the layer's own tests, compiled in here rather than into every test.
#include "../platform/support/far_end.cpp"
#include "tests/build_paths.h"

#include <QSignalSpy>
#include <QTest>

using zorv::core::WebRtcReceiver;
using zorv::test::H264Decoder;

namespace {

FarEnd::Program janus(const QString& profile, const QString& size = QStringLiteral("small"))
{
    return {QStringLiteral("python3"),
            {zorv::test::sourcePath(u"/tests/peers/janus/janus_peer.py"), profile, size}};
}

// The far end's failure, if it reported one.
QByteArray farError(FarEnd& far)
{
    return far.count(QStringLiteral("error")) ? far.waitFor(QStringLiteral("error"), 0)[QStringLiteral("error")].toString().toUtf8()
                                              : QByteArray("no error reported");
}

} // namespace

class RtcJanusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturesFromJanus_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QByteArray>("profileId");
        QTest::newRow("baseline") << QStringLiteral("baseline") << QByteArray("42e01f");
        QTest::newRow("main") << QStringLiteral("main") << QByteArray("4d001f");
    }

    void picturesFromJanus()
    {
        QFETCH(QString, profile);
        QFETCH(QByteArray, profileId);
        FarEnd far(janus(profile));
        const QByteArray offer = far.waitFor(QStringLiteral("offer"), 40000)[QStringLiteral("offer")].toString().toUtf8();
        QVERIFY2(!offer.isEmpty(), farError(far).constData());
        // Janus is kept to loopback: its offer names no other address.
        const QList<QByteArray> lines = offer.split('\n');
        int candidates = 0;
        for (const QByteArray& line : lines) {
            if (line.startsWith("a=candidate:")) {
                ++candidates;
                QVERIFY2(line.contains(" 127.0.0.1 "), line.constData());
            }
        }
        QVERIFY(candidates > 0);

        WebRtcReceiver receiver({64, true});
        QSignalSpy ready(&receiver, &WebRtcReceiver::answerReady);
        QSignalSpy pictures(&receiver, &WebRtcReceiver::pictureCame);
        QSignalSpy failed(&receiver, &WebRtcReceiver::failed);
        QVERIFY(receiver.answer(offer));
        QVERIFY(ready.wait(15000));
        const QByteArray answer = ready.first().first().toByteArray();
        QVERIFY(answer.contains("a=recvonly"));
        QVERIFY(answer.contains(QByteArray(QByteArray("profile-level-id=") + profileId)));
        far.tell({{QStringLiteral("answer"), QString::fromUtf8(answer)}});
        QCOMPARE(far.waitFor(QStringLiteral("state"))[QStringLiteral("state")].toString(), QStringLiteral("started"));
        QVERIFY2(!far.waitFor(QStringLiteral("webrtc")).isEmpty(), farError(far).constData());

        // A key picture comes within a second; from it on, every picture decodes whole.
        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 45, 20000);
        receiver.close();  // before decoding, which would keep the thread from taking pictures
        QVERIFY(pictures[0][1].toBool());
        H264Decoder decoder;
        QVERIFY(decoder.opened);
        int keys = 0;
        for (const QList<QVariant>& picture : std::as_const(pictures)) {
            decoder.feed(picture[0].toByteArray());
            keys += picture[1].toBool() ? 1 : 0;
        }
        decoder.finish();
        QCOMPARE(decoder.frames, int(pictures.size()));
        QVERIFY2(decoder.sound(QSize(320, 240)), qPrintable(QStringLiteral("refused %1, corrupt %2, complaints %3")
                                                                 .arg(decoder.refused)
                                                                 .arg(decoder.corrupt)
                                                                 .arg(decoder.complaints)));
        QVERIFY(keys >= 1);
        QCOMPARE(receiver.picturesLetGo(), quint64(0));
        QCOMPARE(failed.size(), 0);
    }

    // Full HD at about 8 Mbit/s: its key pictures (100 to 170 KB) come as bursts of a hundred
    // packets and more, past what a socket's default receive buffer holds (212,992 bytes,
    // about 92 such packets). Every picture the feed sends comes (a lost packet would throw
    // away the pictures behind it up to the next key picture), none is let go by the queue of
    // pictures waiting for this thread, and every one decodes whole.
    void fullHdArrivesWhole()
    {
        FarEnd far(janus(QStringLiteral("baseline"), QStringLiteral("1080p")));
        const QByteArray offer = far.waitFor(QStringLiteral("offer"), 90000)[QStringLiteral("offer")].toString().toUtf8();
        QVERIFY2(!offer.isEmpty(), farError(far).constData());
        WebRtcReceiver receiver({64, true});
        QSignalSpy ready(&receiver, &WebRtcReceiver::answerReady);
        QSignalSpy pictures(&receiver, &WebRtcReceiver::pictureCame);
        QSignalSpy failed(&receiver, &WebRtcReceiver::failed);
        // The key pictures asked by the time the first picture came: the line's start.
        quint64 askedAtFirst = 0;
        connect(&receiver, &WebRtcReceiver::pictureCame, &receiver, [&] {
            if (askedAtFirst == 0)
                askedAtFirst = receiver.keyPicturesAsked();
        });
        QVERIFY(receiver.answer(offer));
        QVERIFY(ready.wait(15000));
        far.tell({{QStringLiteral("answer"), QString::fromUtf8(ready.first().first().toByteArray())}});
        QVERIFY2(!far.waitFor(QStringLiteral("webrtc")).isEmpty(), farError(far).constData());

        QTRY_VERIFY2_WITH_TIMEOUT(pictures.size() >= 150, qPrintable(QStringLiteral("%1 pictures, %2 failures, %3")
                                                                       .arg(pictures.size())
                                                                       .arg(failed.size())
                                                                       .arg(QString::fromUtf8(farError(far)))),
                                  30000);
        // Closed before the pictures are decoded: the decoding (a few hundred milliseconds of
        // full-HD pictures) would keep the thread from taking those that still come.
        receiver.close();
        const qsizetype seen = pictures.size();
        qint64 longestGapUs = 0;
        H264Decoder decoder;
        for (qsizetype i = 0; i < seen; ++i) {
            decoder.feed(pictures[i][0].toByteArray());
            if (i > 0)
                longestGapUs = std::max(longestGapUs, pictures[i][2].toLongLong() - pictures[i - 1][2].toLongLong());
        }
        decoder.finish();
        qInfo("1080p from Janus: %lld pictures, longest gap %lld ms, %llu let go, %llu key pictures asked, %d slow-link reports",
              qlonglong(seen), longestGapUs / 1000, receiver.picturesLetGo(), receiver.keyPicturesAsked(),
              far.count(QStringLiteral("slowlink")));
        QVERIFY(pictures[0][1].toBool());
        QCOMPARE(decoder.frames, int(seen));
        QVERIFY2(decoder.sound(QSize(1920, 1080)), qPrintable(QStringLiteral("refused %1, corrupt %2, complaints %3")
                                                                   .arg(decoder.refused)
                                                                   .arg(decoder.corrupt)
                                                                   .arg(decoder.complaints)));
        // Nothing was lost: no key picture was asked after the first picture.
        QVERIFY(askedAtFirst >= 1);
        QCOMPARE(receiver.keyPicturesAsked(), askedAtFirst);
        QCOMPARE(receiver.picturesLetGo(), quint64(0));
        QCOMPARE(failed.size(), 0);
    }
};

QTEST_GUILESS_MAIN(RtcJanusTest)
#include "tst_rtc_janus.moc"
