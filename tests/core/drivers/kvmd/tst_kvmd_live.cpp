// A PiKVM's live picture and control through the whole driver, against the fake kvmd with its
// Janus service and a werift sender of H.264: which picture path is used and when it changes,
// a viewer that joins native video late, and keyboard and mouse with one holder at a time.
#include "base/error.h"
#include "core/drivers/kvmd/kvmd_live_handle.h"
#include "support/kvmd_live_rig.h"

#include "core/journal/video_diagnostics.h"

#include <QJsonArray>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using zorv::core::KvmdLive;
using zorv::core::Live;
using zorv::test::KvmdLiveRig;
using zorv::test::LiveWatch;

namespace {

constexpr int nativeWithin = 30000; // ICE, DTLS and the first key picture on a busy machine
constexpr int pathWithin = 15000;

// Short waits so that fallbacks and returns are seen within a test; the stream hold is kept
// long, so that a device without a stream stays on snapshots.
KvmdLive::Paces quickPaces()
{
    KvmdLive::Paces paces;
    paces.noStreamRetry = 50;
    paces.snapshotRetry = 100;
    paces.streamRetryFirst = 100;
    paces.streamRetryMost = 400;
    paces.nativeRetryFirst = 100;
    paces.nativeRetryMost = 400;
    paces.nativeUnsupportedWait = 300;
    return paces;
}

// How many requests the fake saw whose target holds the text.
qsizetype requestsTo(KvmdLiveRig& rig, const QString& what)
{
    return rig.fake.read(QStringLiteral("/fake/seen"))
        .value(QStringLiteral("requests"))
        .toVariant()
        .toStringList()
        .filter(what)
        .size();
}

int keyEventsOf(KvmdLiveRig& rig, const QByteArray& name)
{
    return int(rig.fake.binariesSeen().count(QString::fromLatin1("0101" + name.toHex())));
}

} // namespace

class TestKvmdLive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturePathsFallBackAndReturn();
    void aLateViewerWaitsForAKeyPicture();
    void controlIsHeldByOneViewer();
    void givingBackBeforeTheDeviceAnswered();
    void aTakeWaitsForTheLineGivenBack();
    void aRefusedConsoleEndsControlWithTheDevicesWord();
    void undecodableNativeVideoFallsBack();
    void aStreamOfUnreadablePicturesGivesWay();
    void anIdleStreamIsTriedOnceMoreAfterAGoodSnapshot();
    void repeatedSnapshotsGoOnlyToNewViewers();
    void endedLiveClosesEveryViewer();
};

void TestKvmdLive::picturePathsFallBackAndReturn()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}}), qPrintable(rig.trouble()));

    std::unique_ptr<Live> viewer = rig.live().openHandle({1920, 30});
    LiveWatch seen(*viewer);

    // No native video: the stream fills in, and says why.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("mjpeg"), pathWithin);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->fallbackReason(),
                              QStringLiteral("This device does not offer the supported native video service."),
                              pathWithin);
    QVERIFY(seen.said.contains(QStringLiteral("video:still")));

    // No stream either: snapshots.
    QVERIFY(rig.switchLive({{"stream", "missing"}, {"cut", true}}));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("snapshots"), pathWithin);
    const qsizetype stills = seen.pictures.size();

    // Native video comes back: it takes over at its first key picture.
    QVERIFY(rig.switchLive({{"janus", "ok"}}));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("webrtc"), nativeWithin);
    QVERIFY(viewer->fallbackReason().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(seen.pictures.size() > stills + 10, pathWithin);
    const qsizetype firstNative = seen.said.indexOf(QStringLiteral("video:h264"));
    QVERIFY(firstNative > 0);
    QCOMPARE(seen.said.value(firstNative + 1), QStringLiteral("picture:key"));
    for (qsizetype i = stills; i < seen.pictures.size(); ++i)
        QVERIFY(seen.pictures[i].h264);
    auto* handle = static_cast<KvmdLive::Handle*>(viewer.get());
    QVERIFY(handle->pictureCount() > 10);

    // Native video ends after it ran: the alternate path comes back at once.
    QVERIFY(rig.switchLive({{"kick", true}}));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("snapshots"), pathWithin);
    QCOMPARE(viewer->fallbackReason(), QStringLiteral("The device ended native video."));
    const QStringList words = seen.transports();
    QCOMPARE(words.mid(words.lastIndexOf(QStringLiteral("webrtc")), 3),
             (QStringList{QStringLiteral("webrtc"), QStringLiteral("reconnecting"), QStringLiteral("snapshots")}));
    // ...and native video is tried again and taken again.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("webrtc"), nativeWithin);
    QCOMPARE(seen.count(QStringLiteral("closed:")), 0);
}

void TestKvmdLive::aLateViewerWaitsForAKeyPicture()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces()), qPrintable(rig.trouble()));
    std::unique_ptr<Live> first = rig.live().openHandle({1920, 30});
    LiveWatch early(*first);
    QTRY_COMPARE_WITH_TIMEOUT(first->transport(), QStringLiteral("webrtc"), nativeWithin);
    // Well past the first key picture: the sender sends one only every four seconds unasked.
    QTRY_VERIFY_WITH_TIMEOUT(early.count(QStringLiteral("picture")) >= 5, pathWithin);
    const int keysAsked = rig.janusSeen().value(QStringLiteral("plis")).toInt();

    std::unique_ptr<Live> late = rig.live().openHandle({1280, 30});
    LiveWatch joined(*late);
    QTRY_VERIFY_WITH_TIMEOUT(!joined.pictures.isEmpty(), pathWithin);
    QCOMPARE(joined.said.mid(0, 3),
             (QStringList{QStringLiteral("opened"), QStringLiteral("video:h264"), QStringLiteral("picture:key")}));
    // The key picture was asked for the newcomer rather than waited for.
    QVERIFY(rig.janusSeen().value(QStringLiteral("plis")).toInt() > keysAsked);
    // Pictures are numbered per shared live: the newcomer's first picture has the number the
    // early viewer saw it under, and the early viewer went on counting without a gap.
    QTRY_VERIFY_WITH_TIMEOUT(early.pictures.last().number >= joined.pictures.first().number, pathWithin);
    QVERIFY(joined.pictures.first().number > 5);
    for (qsizetype i = 0; i < early.pictures.size(); ++i)
        QCOMPARE(early.pictures[i].number, int(i + 1));
    const auto same = std::find_if(early.pictures.cbegin(), early.pictures.cend(), [&](const Live::Picture& p) {
        return p.number == joined.pictures.first().number;
    });
    QVERIFY(same != early.pictures.cend());
    QCOMPARE(same->data, joined.pictures.first().data);
    auto* lateHandle = static_cast<KvmdLive::Handle*>(late.get());
    auto* firstHandle = static_cast<KvmdLive::Handle*>(first.get());
    QVERIFY(lateHandle->pictureCount() < firstHandle->pictureCount());
}

void TestKvmdLive::controlIsHeldByOneViewer()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}}), qPrintable(rig.trouble()));
    std::unique_ptr<Live> one = rig.live().openHandle({1920, 30});
    std::unique_ptr<Live> two = rig.live().openHandle({1920, 30});
    LiveWatch first(*one);
    LiveWatch second(*two);
    QVERIFY(!rig.live().holdsControl());

    one->askControl(true);
    QVERIFY(rig.live().holdsControl()); // while it is asked for, too
    QTRY_VERIFY_WITH_TIMEOUT(one->hasControl(), pathWithin);
    QCOMPARE(first.said.filter(QStringLiteral("control:")), QStringList{QStringLiteral("control:on")});

    // The other viewer is refused, and its input goes nowhere.
    two->askControl(true);
    QTRY_COMPARE_WITH_TIMEOUT(second.said.filter(QStringLiteral("control:")).value(0),
                              QStringLiteral("control:off:in_use"), pathWithin);
    QVERIFY(!two->hasControl());
    two->key(5, true); // "KeyB"
    two->key(5, false);
    one->key(4, true); // "KeyA"
    one->key(4, false);
    QTRY_COMPARE_WITH_TIMEOUT(keyEventsOf(rig, "KeyA"), 1, pathWithin);

    // Handed over: the first gives back, the second takes.
    one->askControl(false);
    QTRY_COMPARE_WITH_TIMEOUT(first.said.filter(QStringLiteral("control:")).last(), QStringLiteral("control:off:"),
                              pathWithin);
    QVERIFY(!rig.live().holdsControl());
    QVERIFY(!one->hasControl());
    two->askControl(true);
    QTRY_VERIFY_WITH_TIMEOUT(two->hasControl(), pathWithin);
    QVERIFY(rig.live().holdsControl());
    one->key(4, true);
    one->key(4, false);
    two->key(5, true);
    two->key(5, false);
    QTRY_COMPARE_WITH_TIMEOUT(keyEventsOf(rig, "KeyB"), 1, pathWithin);
    QCOMPARE(keyEventsOf(rig, "KeyA"), 1);

    // Taken back by the first once the second leaves.
    two->close();
    QVERIFY(!rig.live().holdsControl());
    one->askControl(true);
    QTRY_VERIFY_WITH_TIMEOUT(one->hasControl(), pathWithin);
    one->key(4, true);
    QTRY_COMPARE_WITH_TIMEOUT(keyEventsOf(rig, "KeyA"), 2, pathWithin);
    QCOMPARE(second.count(QStringLiteral("closed:")), 0);
}

void TestKvmdLive::givingBackBeforeTheDeviceAnswered()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}}), qPrintable(rig.trouble()));
    std::unique_ptr<Live> viewer = rig.live().openHandle({1920, 30});
    LiveWatch seen(*viewer);
    viewer->askControl(true);
    viewer->askControl(false);
    QVERIFY(!rig.live().holdsControl());
    QTRY_COMPARE_WITH_TIMEOUT(seen.said.filter(QStringLiteral("control:")),
                              (QStringList{QStringLiteral("control:off:given_up"), QStringLiteral("control:off:")}),
                              pathWithin);
    // The late answer is dropped: control never comes.
    QVERIFY(!viewer->hasControl());
    viewer->key(4, true);
    QCOMPARE(seen.count(QStringLiteral("control:on")), 0);
}

void TestKvmdLive::aTakeWaitsForTheLineGivenBack()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}}), qPrintable(rig.trouble()));
    // The device answers a console line's close only after a second.
    QVERIFY(rig.fake.tell(QStringLiteral("/fake/set"), {{"close_ms", 1000}}));
    std::unique_ptr<Live> one = rig.live().openHandle({1920, 30});
    std::unique_ptr<Live> two = rig.live().openHandle({1920, 30});
    LiveWatch first(*one);
    LiveWatch second(*two);
    one->askControl(true);
    QTRY_VERIFY_WITH_TIMEOUT(one->hasControl(), pathWithin);
    one->key(4, true); // "KeyA", still down when control goes back
    QTRY_COMPARE_WITH_TIMEOUT(keyEventsOf(rig, "KeyA"), 1, pathWithin);

    // Given back and taken again at once, as a window does around a sent chord: the take waits
    // until the line given back is gone, and each is answered in its turn.
    one->askControl(false);
    one->askControl(true);
    QVERIFY(rig.live().holdsControl());
    QVERIFY(!one->hasControl());
    two->askControl(true);
    QTRY_COMPARE_WITH_TIMEOUT(second.said.filter(QStringLiteral("control:")).value(0),
                              QStringLiteral("control:off:in_use"), pathWithin);
    QTRY_COMPARE_WITH_TIMEOUT(first.said.filter(QStringLiteral("control:")),
                              (QStringList{QStringLiteral("control:on"), QStringLiteral("control:off:"),
                                           QStringLiteral("control:on")}),
                              pathWithin);
    QVERIFY(one->hasControl());
    // The new line carries the keys; the old one let go of its own before it closed.
    one->key(5, true); // "KeyB"
    one->key(5, false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.fake.keyboardSeen(),
                              (QStringList{QStringLiteral("+KeyA"), QStringLiteral("-KeyA"), QStringLiteral("+KeyB"),
                                           QStringLiteral("-KeyB")}),
                              pathWithin);
    QCOMPARE(first.said.filter(QStringLiteral("control:")).size(), 3);
    QVERIFY(one->hasControl());
}

void TestKvmdLive::aRefusedConsoleEndsControlWithTheDevicesWord()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}}), qPrintable(rig.trouble()));
    std::unique_ptr<Live> viewer = rig.live().openHandle({1920, 30});
    LiveWatch seen(*viewer);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("mjpeg"), pathWithin);
    QVERIFY(rig.fake.tell(QStringLiteral("/fake/answer"), {{"path", "/api/ws"}, {"status", 403}}));

    // A token the device had for a while: the line's own word, and the token is dropped.
    viewer->askControl(true);
    QTRY_COMPARE_WITH_TIMEOUT(seen.said.filter(QStringLiteral("control:")),
                              QStringList{QStringLiteral("control:off:auth_failed")}, pathWithin);
    QVERIFY(!rig.live().holdsControl());
    // The token of a fresh sign-in refused as well: the device's word replaces the line's...
    viewer->askControl(true);
    QTRY_COMPARE_WITH_TIMEOUT(seen.said.filter(QStringLiteral("control:")).size(), qsizetype(2), pathWithin);
    QCOMPARE(seen.said.filter(QStringLiteral("control:")).last(), QStringLiteral("control:off:not_allowed"));
    // ...and stands for a while without a line being opened.
    const auto consoleLines = [&rig] { return requestsTo(rig, QStringLiteral("/api/ws?stream=0")); };
    const qsizetype opened = consoleLines();
    QCOMPARE(opened, qsizetype(2));
    viewer->askControl(true);
    QTRY_COMPARE_WITH_TIMEOUT(seen.said.filter(QStringLiteral("control:")).size(), qsizetype(3), pathWithin);
    QCOMPARE(seen.said.filter(QStringLiteral("control:")).last(), QStringLiteral("control:off:not_allowed"));
    QCOMPARE(consoleLines(), opened);
    QVERIFY(!viewer->hasControl());
    QCOMPARE(seen.count(QStringLiteral("closed:")), 0);
}

void TestKvmdLive::undecodableNativeVideoFallsBack()
{
    QTemporaryDir folder;
    QMutex lock;
    QList<QByteArray> journal;
    zorv::core::VideoDiagnostics diagnostics(folder.filePath(QStringLiteral("video.jsonl")), 1048576, {},
                                             [&](const QByteArray& line) {
                                                 const QMutexLocker hold(&lock);
                                                 journal << line;
                                             });
    KvmdLive::Paces paces = quickPaces();
    paces.nativeUnsupportedWait = 60000;
    KvmdLiveRig rig;
    QVERIFY2(rig.start(paces), qPrintable(rig.trouble()));
    std::unique_ptr<Live> viewer = rig.live().openHandle({1920, 30});
    LiveWatch seen(*viewer);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("webrtc"), nativeWithin);

    viewer->decodeFailed();
    QCOMPARE(viewer->transport(), QStringLiteral("reconnecting"));
    QCOMPARE(viewer->fallbackReason(),
             QStringLiteral("Native video could not be decoded; using the alternate picture path."));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("mjpeg"), pathWithin);
    // Native video is not tried again for the long wait of an unsupported one.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QMutexLocker hold(&lock);
            return std::any_of(journal.begin(), journal.end(), [](const QByteArray& line) {
                return line.startsWith(R"({"event":"native_retry")")
                    && line.contains(R"("values":{"delay_ms":60000,"unsupported":1,"was_active":1})");
            });
        }(),
        pathWithin);

    // Without native pictures a decoding failure changes nothing.
    const qsizetype told = seen.said.size();
    viewer->decodeFailed();
    QCOMPARE(viewer->transport(), QStringLiteral("mjpeg"));
    QVERIFY(!seen.said.mid(told).join(u' ').contains(u"transport:"));
}

void TestKvmdLive::aStreamOfUnreadablePicturesGivesWay()
{
    zorv::core::KvmdPace devicePaces;
    devicePaces.pictureWithin = 500; // also how long a stream may send only unreadable pictures
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}}, devicePaces), qPrintable(rig.trouble()));
    QVERIFY(rig.fake.planStream({{"pictures", 3}, {"size", 8}, {"then", "hang"}}));
    std::unique_ptr<Live> viewer = rig.live().openHandle({1920, 30});
    LiveWatch seen(*viewer);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("snapshots"), pathWithin);
    // The stream is tried again meanwhile, and its pictures never reach the viewer.
    QTRY_VERIFY_WITH_TIMEOUT(rig.fake.read(QStringLiteral("/fake/lines")).value(QStringLiteral("streams")).toInt() >= 2,
                             pathWithin);
    QVERIFY(!seen.transports().contains(QStringLiteral("mjpeg")));
    for (const Live::Picture& picture : seen.pictures)
        QVERIFY(picture.data.size() > 8);
    QCOMPARE(seen.count(QStringLiteral("closed:")), 0);
}

void TestKvmdLive::anIdleStreamIsTriedOnceMoreAfterAGoodSnapshot()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}}), qPrintable(rig.trouble()));
    // The streamer says it is idle ("no_stream") to every stream request.
    QVERIFY(rig.fake.planStream({{"status", 503}, {"body", R"({"ok": false, "result": {}})"}}));
    const auto count = [&rig](const QString& what) { return requestsTo(rig, what); };
    std::unique_ptr<Live> viewer = rig.live().openHandle({1920, 30});
    LiveWatch seen(*viewer);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->transport(), QStringLiteral("snapshots"), pathWithin);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("/streamer/stream")), qsizetype(2), pathWithin);
    // After the second "no_stream" it is held back: many snapshots later, still two.
    const qsizetype snapshots = count(QStringLiteral("/api/streamer/snapshot"));
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("/api/streamer/snapshot")) >= snapshots + 10, pathWithin);
    QCOMPARE(count(QStringLiteral("/streamer/stream")), qsizetype(2));
    QCOMPARE(seen.count(QStringLiteral("closed:")), 0);
}

void TestKvmdLive::repeatedSnapshotsGoOnlyToNewViewers()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}, {"stream", "missing"}}), qPrintable(rig.trouble()));
    std::unique_ptr<Live> first = rig.live().openHandle({1920, 5});
    LiveWatch early(*first);
    QTRY_COMPARE_WITH_TIMEOUT(first->transport(), QStringLiteral("snapshots"), pathWithin);
    // The fake answers the same picture every time: the first viewer has it once.
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(rig, QStringLiteral("/api/streamer/snapshot")) >= 3, pathWithin);
    std::unique_ptr<Live> late = rig.live().openHandle({1920, 5});
    LiveWatch joined(*late);
    QTRY_COMPARE_WITH_TIMEOUT(joined.pictures.size(), qsizetype(1), pathWithin);
    QCOMPARE(early.pictures.size(), qsizetype(1));
    QCOMPARE(joined.pictures.first().data, early.pictures.first().data);
}

void TestKvmdLive::endedLiveClosesEveryViewer()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickPaces(), {{"janus", "refuse"}}), qPrintable(rig.trouble()));
    std::unique_ptr<Live> viewer = rig.live().openHandle({1920, 30});
    LiveWatch seen(*viewer);
    viewer->askControl(true);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->hasControl(), pathWithin);

    rig.live().end(zorv::base::Error("not_found", "Unknown device"));
    QVERIFY(!rig.live().holdsControl());
    QVERIFY(!viewer->isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(seen.said.last(), QStringLiteral("closed:not_found"), pathWithin);
    QVERIFY(seen.said.contains(QStringLiteral("control:off:not_found")));

    std::unique_ptr<Live> after = rig.live().openHandle({1920, 30});
    LiveWatch refused(*after);
    QVERIFY(!after->isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(refused.said, QStringList{QStringLiteral("closed:not_found")}, pathWithin);
}

QTEST_GUILESS_MAIN(TestKvmdLive)
#include "tst_kvmd_live.moc"
