// The JetKVM's live picture and console control against the fake JetKVM and its werift far
// end: the WebRTC connection's set-up, H.264 pictures to every window, the status read over
// JSON-RPC, keys and pointer over "hidrpc" or as JSON-RPC calls, the JetKVM's own console
// taking it over, and the releases a connection that ended owes to the next one.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_live.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "core/wall/wall_records.h"
#include "support/jetkvm_rig.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>

using zorv::base::Result;
using zorv::core::JetKvmConnection;
using zorv::core::JetKvmDevice;
using zorv::core::Live;
using zorv::core::OwnLive;
using zorv::core::Status;
using namespace zorv::test;

namespace {

// One window's view of the live, with what it was told.
struct Window {
    explicit Window(OwnLive& live) : handle(live.openHandle({640, 30}))
    {
        QObject::connect(handle.get(), &Live::pictureCame, [this](const Live::Picture& picture) {
            if (pictures.isEmpty())
                firstWasKey = picture.keyFrame;
            pictures.append(picture.number);
            keys.append(picture.keyFrame);
        });
        QObject::connect(handle.get(), &Live::videoChanged, [this](const Live::Video& video) {
            sizes.append(QSize(video.width, video.height));
            if (pictures.isEmpty())
                sizeBeforePictures = true;
        });
        QObject::connect(handle.get(), &Live::closed, [this](const QString& code, const QString&) { closedWith = code; });
        QObject::connect(handle.get(), &Live::controlChanged,
                         [this](bool on, const QString& code, const QString&) { control.append({on, code}); });
        QObject::connect(handle.get(), &Live::leftDown, [this] { leftDown = true; });
        QObject::connect(handle.get(), &Live::stateChanged,
                         [this](const QString& state, const QString&, const QString&) { states.append(state); });
    }

    bool takeControl()
    {
        const qsizetype before = control.size();
        handle->askControl(true);
        return QTest::qWaitFor([&] { return control.size() > before; }, 45000) && control.last().first;
    }

    std::unique_ptr<Live> handle;
    QList<int> pictures;
    QList<bool> keys;
    QList<QSize> sizes;
    bool firstWasKey = false;
    bool sizeBeforePictures = false;
    QString closedWith;
    QList<std::pair<bool, QString>> control;
    bool leftDown = false;
    QStringList states;  // the state words it was told
};

} // namespace

class TestJetKvmLive : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void picturesReachEveryWindow();
    void anOldKeyPictureIsAStillOfItsAge();
    void aLateWindowStartsFromTheKeptKey();
    void nothingKeptToMendWaitsForTheNextKey();
    void statusOverTheConnection();
    void candidatesTrickled_data();
    void candidatesTrickled();
    void versionOfAnOlderFirmware();
    void keysAndPointerOverHidrpc();
    void keysAsJsonRpcCalls_data();
    void keysAsJsonRpcCalls();
    void aLateHandshakeSwitchesTheRoad();
    void oneWindowAtATimeHasControl();
    void ownConsoleTakesIt();
    void nextConnectionReleasesWhatWasHeld();
    void lettingGoReleasesHeldKeys();
    void refusedRequestForVideo_data();
    void refusedRequestForVideo();
};

void TestJetKvmLive::picturesReachEveryWindow()
{
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window first(*live);
    Window second(*live);
    QVERIFY(QTest::qWaitFor([&] { return first.pictures.size() >= 5 && second.pictures.size() >= 5; }, 45000));
    for (const Window* window : {&first, &second}) {
        QVERIFY(window->sizeBeforePictures);
        QVERIFY(window->firstWasKey);
        QCOMPARE(window->sizes.value(0), QSize(320, 240));
        QCOMPARE(window->pictures.first(), 1);
        QCOMPARE(window->handle->transport(), QStringLiteral("webrtc"));
    }
    // One connection serves both windows, and the card's snapshot is its newest key picture.
    QCOMPARE(rig.read(QStringLiteral("/fake/signalling")).value("sessions").toInt(), 1);
    QVERIFY(QTest::qWaitFor([&] { return device->theViewer().snapshot().ok(); }, 5000));
    const Result<zorv::core::Snapshot> shot = device->theViewer().snapshot();
    QVERIFY(shot.value().signal);
    QVERIFY(shot.value().picture.contains(QByteArray("\x00\x00\x00\x01\x67", 5))
            || shot.value().picture.contains(QByteArray("\x00\x00\x01\x67", 4)));
    // The offer went as the signalling form asks: Base64 of the SDP's JSON inside "sd".
    const QJsonArray said = rig.read(QStringLiteral("/fake/signalling")).value("said").toArray();
    QVERIFY(said.first().toString().startsWith(QStringLiteral("{\"data\":{\"sd\":\"")));
}

void TestJetKvmLive::anOldKeyPictureIsAStillOfItsAge()
{
    // Only the stream's first key picture, and a card that asks for its picture a while later.
    QVERIFY(rig.set({{"media", QJsonObject{{"video", QJsonObject{{"size", "320x240"}, {"rate", 30}, {"seconds", 7},
                                                                    {"keyEvery", 0}}}}}}));
    const auto restore = qScopeGuard([this, gap = rig.paces.pictureGapLimit] { rig.paces.pictureGapLimit = gap; });
    rig.paces.pictureGapLimit = 1000;
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    auto window = std::make_unique<Window>(*live);
    QVERIFY(QTest::qWaitFor([&] { return !window->pictures.isEmpty(); }, 45000));
    const Result<zorv::core::Snapshot> fresh = device->theViewer().snapshot();
    QVERIFY(fresh.ok());
    QVERIFY(!fresh.value().still);
    // While a console shows the live stream, the card's picture stands for it: it does not age.
    QTest::qWait(2100);
    const Result<zorv::core::Snapshot> watched = device->theViewer().snapshot();
    QVERIFY(watched.ok());
    QVERIFY(!watched.value().still);
    // Past the gap the stream's pace allows, with no console, the same picture is a still, and
    // says how old.
    window.reset();
    const Result<zorv::core::Snapshot> old = device->theViewer().snapshot();
    QVERIFY2(old.ok(), qPrintable(old.ok() ? QString() : old.error().messageText()));
    QVERIFY(old.value().still);
    QVERIFY(old.value().age.value_or(0) >= 2);
    QCOMPARE(old.value().picture, fresh.value().picture);
    QVERIFY(old.value().signal);
}

void TestJetKvmLive::aLateWindowStartsFromTheKeptKey()
{
    // A key picture every 5 s, which the JetKVM does not send sooner when asked.
    QVERIFY(rig.set({{"media", QJsonObject{{"video", QJsonObject{{"size", "320x240"}, {"rate", 30}, {"seconds", 5},
                                                                    {"keyEvery", 150}}}}}}));
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window first(*live);
    QVERIFY(QTest::qWaitFor([&] { return first.pictures.size() >= 30; }, 45000));
    const qsizetype sent = first.pictures.size();
    Window late(*live);
    QVERIFY(late.pictures.isEmpty());
    // It is given the key picture kept and every picture since, well before the next key picture.
    QVERIFY2(QTest::qWaitFor([&] { return late.pictures.size() >= sent; }, 1500),
             qPrintable(QStringLiteral("%1 of %2").arg(late.pictures.size()).arg(sent)));
    QVERIFY(late.sizeBeforePictures);
    QCOMPARE(late.sizes, QList<QSize>{QSize(320, 240)});
    QCOMPARE(late.keys.count(true), 1);
    QVERIFY(late.firstWasKey);
    // It was told it catches up, then that it is live; the first window was told nothing.
    QVERIFY(QTest::qWaitFor([&] { return late.states.size() == 2; }, 1000));
    QCOMPARE(late.states, (QStringList{"catching_up", "live"}));
    QVERIFY(first.states.isEmpty());
    // A decoder that only asks for a key picture (moving between the video card and software,
    // say) goes on with the live pictures: it is not handed the run again.
    late.keys.clear();
    const qsizetype before = late.pictures.size();
    late.handle->askKeyFrame();
    QTest::qWait(500);
    QVERIFY(late.pictures.size() - before <= 20);
    QVERIFY(!late.keys.contains(true));
    // One that let pictures go is given the kept key picture again, and what follows it.
    late.handle->picturesLetGo();
    QVERIFY(QTest::qWaitFor([&] { return late.keys.contains(true); }, 1000));
    QCOMPARE(late.handle->droppedPictures(), 0u);
    QCOMPARE(first.keys.count(true), 1);
    QCOMPARE(first.handle->droppedPictures(), 0u);
}

void TestJetKvmLive::nothingKeptToMendWaitsForTheNextKey()
{
    // A key picture every second.
    QVERIFY(rig.set({{"media", QJsonObject{{"video", QJsonObject{{"size", "320x240"}, {"rate", 30}, {"seconds", 2},
                                                                    {"keyEvery", 30}}}}}}));
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(QTest::qWaitFor([&] { return window.pictures.size() >= 10; }, 45000));
    // Its engine let pictures go again and again within one span: after a few handings of the
    // kept run it is told that it waits for the JetKVM's next key picture, and then it is live.
    for (int i = 0; i < 5 && !window.states.contains(QStringLiteral("waiting_for_key")); ++i) {
        window.handle->picturesLetGo();
        QVERIFY(QTest::qWaitFor(
            [&] { return !window.states.isEmpty() && window.states.last() != QLatin1String("catching_up"); }, 1500));
    }
    QCOMPARE(window.states.first(), QStringLiteral("catching_up"));
    QCOMPARE(window.states.last(), QStringLiteral("waiting_for_key"));
    QVERIFY(QTest::qWaitFor([&] { return window.states.last() == QLatin1String("live"); }, 2500));
}

void TestJetKvmLive::statusOverTheConnection()
{
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(QTest::qWaitFor([&] { return !window.pictures.isEmpty(); }, 45000));
    QSignalSpy looked(device.get(), &JetKvmDevice::looked);
    device->look();
    QVERIFY(looked.wait(20000));
    const Status status = device->status();
    QCOMPARE(status.state, QStringLiteral("online"));
    QCOMPARE(status.video.width, 320);
    QCOMPARE(status.video.height, 240);
    QCOMPARE(status.usb.keyboard, std::optional<bool>(true));
    QVERIFY(status.atx.enabled);
    QCOMPARE(status.atx.power, std::optional<bool>(true));
    QCOMPARE(status.about.version, QStringLiteral("0.4.8"));
    QVERIFY(status.can->contains(QStringLiteral("control")));
    // Over the connection, not the plain way.
    QCOMPARE(rig.count(QStringLiteral("GET /device/status")), 0);
    for (const char* method : {"getVideoState", "getUSBState", "getActiveExtension", "getLocalVersion",
                               "getVirtualMediaState", "getATXState"})
        QVERIFY2(rig.heard(QStringLiteral("rpc")).contains(QString::fromLatin1(method)), method);
}

void TestJetKvmLive::candidatesTrickled_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("sent");
    // As a JetKVM sends them: its answer first, then each candidate of its own.
    QTest::newRow("after the answer") << "trickle" << QStringList{"after"};
    // One that its gathering found before the answer was written.
    QTest::newRow("one before the answer") << "early" << QStringList{"before"};
    QTest::newRow("all in the answer") << "whole" << QStringList();
}

void TestJetKvmLive::candidatesTrickled()
{
    QFETCH(QString, way);
    QFETCH(QStringList, sent);
    QVERIFY(rig.set({{"candidates", way}}));
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(QTest::qWaitFor([&] { return window.pictures.size() >= 3; }, 45000));
    const QJsonObject signalling = rig.read(QStringLiteral("/fake/signalling"));
    QStringList candidates;
    for (const QJsonValue& when : signalling.value("candidates").toArray())
        candidates << when.toString();
    // The pictures came over the candidates that travelled on their own.
    QCOMPARE(candidates.mid(0, 1), sent);
    QCOMPARE(signalling.value("answerCandidates").toInt() == 0, !sent.isEmpty());
}

void TestJetKvmLive::versionOfAnOlderFirmware()
{
    // Firmware 0.4.7 knows no getLocalVersion: its version comes from the signalling's metadata.
    QVERIFY(rig.set({{"version", "0.4.7"}}));
    const auto device = rig.device();
    const Result<JetKvmDevice::Identity> known =
        answerTo<JetKvmDevice::Identity>([&](auto answer) { device->identify(answer); });
    QVERIFY(known.ok());
    QCOMPARE(known.value().version, QStringLiteral("0.4.7"));
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(QTest::qWaitFor([&] { return !window.pictures.isEmpty(); }, 45000));
    const Status status = lookedAt(*device);
    QCOMPARE(status.state, QStringLiteral("online"));
    QCOMPARE(status.about.version, QStringLiteral("0.4.7"));
    QVERIFY(rig.heard(QStringLiteral("rpc")).contains(QStringLiteral("getLocalVersion")));
}

void TestJetKvmLive::keysAndPointerOverHidrpc()
{
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(window.takeControl());
    QVERIFY(live->holdsControl());
    QVERIFY(rig.waitHeard(QStringLiteral("hid"), QStringLiteral("0101"))); // the handshake

    window.handle->key(0xe1, true); // left Shift
    window.handle->key(4, true);    // A
    window.handle->key(4, true);    // held already: nothing
    window.handle->key(4, false);
    window.handle->key(0xe1, false);
    window.handle->pointerAt(-5, 40000);
    window.handle->button(1, true);
    window.handle->button(1, false);
    window.handle->pointerShifted(300, -20);
    QVERIFY(rig.waitHeard(QStringLiteral("hid"), QStringLiteral("062e0000")));
    const QStringList expected{QStringLiteral("05e101"), QStringLiteral("050401"),
                               QStringLiteral("050400"), QStringLiteral("0200"),
                               QStringLiteral("03000000000000") + QStringLiteral("7fff00"),
                               QStringLiteral("03000000000000") + QStringLiteral("7fff01"),
                               QStringLiteral("03000000000000") + QStringLiteral("7fff00"),
                               QStringLiteral("067fec00"), QStringLiteral("067f0000"), QStringLiteral("062e0000")};
    QCOMPARE(rig.heard(QStringLiteral("hid")).filter(QRegularExpression(QStringLiteral("^0[2356]"))), expected);

    // Given back with a key held: everything is let go of.
    window.handle->key(5, true);
    window.handle->askControl(false);
    QVERIFY(QTest::qWaitFor([&] { return !window.control.last().first; }, 5000));
    QVERIFY(!live->holdsControl());
    QVERIFY(rig.waitHeard(QStringLiteral("hid"), QStringLiteral("0200"), 2));
}

void TestJetKvmLive::keysAsJsonRpcCalls_data()
{
    QTest::addColumn<QString>("hid");
    QTest::newRow("no hidrpc handshake answered") << QStringLiteral("nohid");
    QTest::newRow("another hidrpc version") << QStringLiteral("oldhid");
}

void TestJetKvmLive::keysAsJsonRpcCalls()
{
    QFETCH(QString, hid);
    QVERIFY(rig.set({{"hid", hid}}));
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(window.takeControl());
    window.handle->key(4, true);
    window.handle->key(4, false);
    window.handle->wheel(0, -3);
    QVERIFY(rig.waitHeard(QStringLiteral("rpc"), QStringLiteral("wheelReport")));
    QCOMPARE(rig.heard(QStringLiteral("rpc")).count(QStringLiteral("keyboardReport")), 2);
    QCOMPARE(rig.heard(QStringLiteral("hid")).filter(QRegularExpression(QStringLiteral("^0[25]"))), QStringList());
}

// A JetKVM that answers the "hidrpc" handshake only after the connection settled on JSON-RPC
// reports: a late handshake hears the answer and the road switches to "hidrpc".
void TestJetKvmLive::aLateHandshakeSwitchesTheRoad()
{
    QVERIFY(rig.set({{"hid", "latehid"}}));
    const zorv::core::JetKvmPace before = rig.paces;
    rig.paces.handshakeResend = 50;
    rig.paces.handshakeLimit = 120;
    rig.paces.lateHandshakePace = 50;
    const auto device = rig.device();
    rig.paces = before;
    const Result<QPointer<JetKvmConnection>> got = answerTo<QPointer<JetKvmConnection>>(
        [&](auto answer) { device->theViewer().withConnection(true, answer); });
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    const QPointer<JetKvmConnection> connection = got.value();
    QCOMPARE(connection->keyRoad(), JetKvmConnection::Road::JsonRpc);
    QVERIFY(QTest::qWaitFor([&] { return connection && connection->keyRoad() == JetKvmConnection::Road::HidRpc; },
                            20000));
    QVERIFY(rig.heard(QStringLiteral("hid")).count(QStringLiteral("0101")) >= 6);
}

void TestJetKvmLive::oneWindowAtATimeHasControl()
{
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window first(*live);
    Window second(*live);
    QVERIFY(first.takeControl());
    second.handle->askControl(true);
    QVERIFY(QTest::qWaitFor([&] { return !second.control.isEmpty(); }, 5000));
    QCOMPARE(second.control.last(), std::make_pair(false, QStringLiteral("in_use")));
    QVERIFY(!second.handle->hasControl());
    first.handle->askControl(false);
    QVERIFY(second.takeControl());
}

void TestJetKvmLive::ownConsoleTakesIt()
{
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(QTest::qWaitFor([&] { return !window.pictures.isEmpty(); }, 45000));
    QSignalSpy looked(device.get(), &JetKvmDevice::looked);
    device->look();
    QVERIFY(looked.wait(20000));
    QVERIFY(device->status().atx.enabled);
    QVERIFY(rig.tell(QStringLiteral("/fake/session"),
                     {{"event", QJsonObject{{"method", "otherSessionConnected"}, {"params", QJsonValue()}}}}));
    QVERIFY(QTest::qWaitFor([&] { return !window.closedWith.isEmpty(); }, 10000));
    QCOMPARE(window.closedWith, QStringLiteral("in_use"));
    QVERIFY(window.handle->mayOpenAgain(window.closedWith));
    // While taken no connection is made: a new window is refused, the card says busy.
    Window late(*live);
    QVERIFY(QTest::qWaitFor([&] { return !late.closedWith.isEmpty(); }, 5000));
    QCOMPARE(late.closedWith, QStringLiteral("in_use"));
    rig.clock += rig.paces.lookEvery + 1;
    device->look();
    QVERIFY(looked.wait(20000));
    const Status taken = device->status();
    QCOMPARE(taken.state, QStringLiteral("busy"));
    // Its power board stays known, its buttons refused in the words of why.
    QVERIFY(taken.atx.enabled);
    for (const char* word : {"atx_power", "atx_power_long", "atx_reset", "power", "reset"})
        QCOMPARE(taken.refuses.value(QString::fromLatin1(word)), taken.error.message);
    QCOMPARE(rig.read(QStringLiteral("/fake/signalling")).value("sessions").toInt(), 1);
    // A device made again for the same KVM still knows it was taken.
    const auto again = rig.device();
    QCOMPARE(codeOf(again->theViewer().snapshot()), QStringLiteral("in_use"));

    // Shown here again on the user's word: a new connection, and windows open again.
    const Result<zorv::core::Done> resumed = acted(*device, wordAction(QStringLiteral("resume")));
    QVERIFY2(resumed.ok(), qPrintable(messageOf(resumed)));
    QCOMPARE(rig.read(QStringLiteral("/fake/signalling")).value("sessions").toInt(), 2);
    Window back(*live);
    QVERIFY(QTest::qWaitFor([&] { return !back.pictures.isEmpty(); }, 45000));
    QVERIFY(back.closedWith.isEmpty());
}

void TestJetKvmLive::nextConnectionReleasesWhatWasHeld()
{
    const auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(window.takeControl());
    window.handle->pointerAt(100, 200);
    window.handle->key(4, true);
    QVERIFY(rig.waitHeard(QStringLiteral("hid"), QStringLiteral("050401")));
    // The JetKVM's session ends under the held key: the window loses control, told that
    // something may still be down.
    QVERIFY(rig.tell(QStringLiteral("/fake/session"), {{"stop", true}}));
    QVERIFY(QTest::qWaitFor([&] { return window.control.size() >= 2; }, 30000));
    QVERIFY(window.leftDown);
    QCOMPARE(window.control.last(), std::make_pair(false, QStringLiteral("dropped")));
    rig.clock += 60000; // past the device's back-off after the drop
    // The next connection releases keys, relative and absolute buttons before keys are ready.
    QVERIFY(window.takeControl());
    // The fake records what its channel carried a moment after it came.
    QStringList released;
    QVERIFY(QTest::qWaitFor([&] {
        const QStringList hid = rig.heard(QStringLiteral("hid"));
        released = hid.mid(hid.lastIndexOf(QStringLiteral("0101")) + 1, 3);
        return released.size() == 3;
    }, 10000));
    QCOMPARE(released,
             QStringList({QStringLiteral("0200"), QStringLiteral("06000000"), QStringLiteral("0300000064000000c800")}));
}

void TestJetKvmLive::lettingGoReleasesHeldKeys()
{
    auto device = rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    Window window(*live);
    QVERIFY(window.takeControl());
    window.handle->key(4, true);
    QVERIFY(rig.waitHeard(QStringLiteral("hid"), QStringLiteral("050401")));
    // The device goes (the wall let it go, or the program quits) with the key down: its
    // connection lets go of the key before it closes, and quitting waits for that.
    device.reset();
    JetKvmConnection::waitForLetGo(2550);
    QVERIFY(rig.waitHeard(QStringLiteral("hid"), QStringLiteral("0200")));
    QVERIFY(window.control.size() == 1); // nothing more told to the window by the connection
}

void TestJetKvmLive::refusedRequestForVideo_data()
{
    QTest::addColumn<QString>("offer");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // The firmware writes its refusal as {"error": {}}: no words of its own.
    QTest::newRow("refused") << QStringLiteral("refuse") << QStringLiteral("bad_response")
                             << QStringLiteral("The JetKVM refused the request for video: no reason given");
    QTest::newRow("unreadable answer") << QStringLiteral("garbage") << QStringLiteral("bad_response")
                                       << QStringLiteral("The JetKVM sent an answer that cannot be read");
}

void TestJetKvmLive::refusedRequestForVideo()
{
    QFETCH(QString, offer);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QVERIFY(rig.set({{"offer", offer}}));
    const auto device = rig.device();
    const Result<QPointer<JetKvmConnection>> got = answerTo<QPointer<JetKvmConnection>>(
        [&](auto answer) { device->theViewer().withConnection(false, answer); });
    QCOMPARE(codeOf(got), code);
    QCOMPARE(messageOf(got), message);
}

QTEST_GUILESS_MAIN(TestJetKvmLive)
#include "tst_jetkvm_live.moc"
