#include "base/error.h"
#include "base/result.h"
#include "core/input/keys_down.h"
#include "core/rfb/pack_picture.h"
#include "core/rfb/packed_picture_read.h"
#include "core/rfb/server_console.h"
#include "core/wall/server_live.h"
#include "support/fake_console.h"

#include <QSignalSpy>
#include <QTest>

using zorv::base::Error;
using zorv::base::Result;
using zorv::bmc::aspeed::Picture;
using zorv::bmc::aspeed::Rect;
using zorv::core::KeysDown;
using zorv::core::Live;
using zorv::core::ServerLive;
using zorv::test::FakeConsole;

namespace {

Picture sized(int width, int height)
{
    return Picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, 5)};
}

void withControl(ServerLive& live)
{
    QSignalSpy control(&live, &Live::controlChanged);
    live.askControl(true);
    QTRY_COMPARE(control.size(), 1);
    QVERIFY(control.at(0).at(0).toBool());
}

} // namespace

class ServerLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstTurnShowsTheWholePicture()
    {
        FakeConsole console;
        console.picture = sized(1024, 768);
        ServerLive live(&console, 2000);
        QSignalSpy pictures(&live, &Live::pictureCame);
        QSignalSpy videos(&live, &Live::videoChanged);
        QCOMPARE(pictures.size(), 0);
        QTRY_COMPARE(pictures.size(), 1);
        QCOMPARE(videos.at(0).at(0).value<Live::Video>(), (Live::Video{false, 1024, 768, true}));
        const auto first = pictures.at(0).at(0).value<Live::Picture>();
        QVERIFY(first.keyFrame && first.packed && first.number == 1);
        QCOMPARE(console.states, 1);
        QCOMPARE(console.lookings, 1);
        QVERIFY(live.isOpen());
    }

    void changesGoOutAsChanges()
    {
        FakeConsole console;
        console.picture = sized(64, 48);
        ServerLive live(&console, 2000);
        QSignalSpy pictures(&live, &Live::pictureCame);
        QTRY_COMPARE(pictures.size(), 1);
        std::vector<Rect> ten;
        for (int i = 0; i < 10; ++i)
            ten.push_back({i, i, 3, 2});
        live.takePicture(console.picture, ten);
        QCOMPARE(pictures.size(), 2);
        const auto change = pictures.at(1).at(0).value<Live::Picture>();
        QVERIFY(!change.keyFrame);
        Picture kept = console.picture;
        QVERIFY(!zorv::core::paintPackedPicture(change.data, kept));
        live.takePicture(console.picture, {});
        QCOMPARE(pictures.size(), 2);
        const std::vector<Rect> many(4097, Rect{0, 0, 1, 1});
        live.takePicture(console.picture, many);
        QVERIFY(pictures.at(2).at(0).value<Live::Picture>().keyFrame);
        QSignalSpy videos(&live, &Live::videoChanged);
        const Picture larger = sized(80, 60);
        const Rect one{0, 0, 1, 1};
        live.takePicture(larger, std::span(&one, 1));
        QCOMPARE(videos.size(), 1);
        QVERIFY(pictures.at(3).at(0).value<Live::Picture>().keyFrame);
    }

    // A console that packed its changes as it read them: they go out as they are, buffer and
    // all, and its picture is looked at only when the whole of it must go.
    void packedChangesGoOutAsTheyAre()
    {
        FakeConsole console;
        console.picture = sized(64, 48);
        ServerLive live(&console, 2000);
        QSignalSpy pictures(&live, &Live::pictureCame);
        QTRY_COMPARE(pictures.size(), 1);
        const int looks = console.pictureLooks;
        const Rect a{1, 2, 3, 4}, b{10, 0, 5, 5};
        console.packed = {zorv::core::packPicture(64, 48, console.picture.pixels, std::span(&a, 1)),
                          zorv::core::packPicture(64, 48, console.picture.pixels, std::span(&b, 1))};
        const std::vector<Rect> both{a, b};
        live.takePicture(console.picture, both);
        QCOMPARE(pictures.size(), 3);
        for (int i = 0; i < 2; ++i) {
            const auto sent = pictures.at(1 + i).at(0).value<Live::Picture>();
            QVERIFY(!sent.keyFrame && sent.packed);
            QCOMPARE(sent.data.constData(), console.packed[std::size_t(i)].constData());
        }
        QCOMPARE(console.pictureLooks, looks);
        // A whole picture of a new size goes as it is too, with the new size told first.
        QSignalSpy videos(&live, &Live::videoChanged);
        const Picture larger = sized(80, 60);
        console.packed = {zorv::core::packWholePicture(larger)};
        const Rect all{0, 0, 80, 60};
        live.takePicture(larger, std::span(&all, 1));
        QCOMPARE(videos.size(), 1);
        QCOMPARE(videos.at(0).at(0).value<Live::Video>(), (Live::Video{false, 80, 60, true}));
        QVERIFY(pictures.at(3).at(0).value<Live::Picture>().keyFrame);
        QCOMPARE(pictures.at(3).at(0).value<Live::Picture>().data.constData(), console.packed[0].constData());
        // A change of a size the viewer was not shown asks for the console's whole picture.
        console.picture = sized(32, 32);
        console.packed = {zorv::core::packPicture(32, 32, console.picture.pixels, std::span(&a, 1))};
        live.takePicture(console.picture, std::span(&a, 1));
        QCOMPARE(console.pictureLooks, looks + 1);
        const auto whole = pictures.at(4).at(0).value<Live::Picture>();
        QVERIFY(whole.keyFrame);
        QCOMPARE(whole.data, zorv::core::packWholePicture(console.picture));
    }

    void controlIsAskedOnceAndComesLater()
    {
        FakeConsole console;
        console.picture = sized(64, 48);
        ServerLive live(&console, 2000);
        QSignalSpy control(&live, &Live::controlChanged);
        live.askControl(true);
        live.askControl(true);
        QCOMPARE(control.size(), 0);
        QCOMPARE(console.opens, 1);
        live.askControl(false);
        QTRY_COMPARE(control.size(), 2);
        QCOMPARE(control.at(0).at(1).toString(), QStringLiteral("given_up"));
        QCOMPARE(control.at(1).at(1).toString(), QString());
        QVERIFY(!live.hasControl());

        console.refusal = Error("in_use", "Someone else has it");
        live.askControl(true);
        QTRY_COMPARE(control.size(), 3);
        QCOMPARE(control.at(2).at(1).toString(), QStringLiteral("in_use"));

        console.refusal.reset();
        live.controlCheck = [] { return std::optional<Error>(Error("no_rights", "Not yours")); };
        live.askControl(true);
        QTRY_COMPARE(control.size(), 4);
        QCOMPARE(control.at(3).at(1).toString(), QStringLiteral("no_rights"));
    }

    void keysAndPointer()
    {
        FakeConsole console;
        console.picture = sized(1920, 1080);
        ServerLive live(&console, 2000);
        QTRY_VERIFY(live.isOpen());
        live.key(0x04, true); // without control: nothing
        QVERIFY(console.sentKeys.empty());
        withControl(live);
        live.key(0x04, true);
        live.key(0x04, true);
        QCOMPARE(console.sentKeys.size(), std::size_t(1));
        QCOMPARE(console.sentKeys[0].keys, std::vector<std::uint8_t>{0x04});
        for (std::uint8_t usage = 0x05; usage <= 0x0a; ++usage)
            live.key(usage, true);
        QCOMPARE(console.sentKeys.back().keys, (std::vector<std::uint8_t>{0x05, 0x06, 0x07, 0x08, 0x09, 0x0a}));

        live.pointerAt(0, 100);
        live.pointerShifted(10, 0);
        QCOMPARE(console.pointers.back().x, 170);
        live.button(4, true);
        const auto before = console.pointers.size();
        QCOMPARE(console.pointers.size(), before);
        live.button(3, true);
        QCOMPARE(console.pointers.back().buttons, 4);
        live.wheel(0, -40);
        QCOMPARE(console.pointers.size(), before + 1 + 16);
        QCOMPARE(console.pointers.back().wheel, -1);

        live.releaseAll();
        QVERIFY(console.sentKeys.back() == KeysDown{});
        QCOMPARE(console.pointers.back().buttons, 0);
    }

    void losingTheConsole()
    {
        auto console = std::make_unique<FakeConsole>();
        console->picture = sized(64, 48);
        ServerLive live(console.get(), 2000);
        QTRY_VERIFY(live.isOpen());
        withControl(live);
        QSignalSpy control(&live, &Live::controlChanged);
        live.key(0x04, true);
        Q_EMIT console->ended(QString(), QStringLiteral("Nobody looked"));
        QTRY_COMPARE(control.size(), 1);
        QCOMPARE(control.at(0).at(1).toString(), QStringLiteral("dropped"));
        QVERIFY(!live.hasControl());

        // A failed send asks the console what is wrong, and control goes with it.
        withControl(live);
        console->broken = true;
        live.key(0x05, true);
        QTRY_COMPARE(control.size(), 3);
        QCOMPARE(control.at(2).at(2).toString(), QStringLiteral("The line broke"));

        QSignalSpy closed(&live, &Live::closed);
        console.reset();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toString(), QStringLiteral("no_picture"));
        live.close();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!live.isOpen());
    }
};

QTEST_GUILESS_MAIN(ServerLiveTest)
#include "tst_server_live.moc"
