#include "core/drivers/vnc/vnc_own_live.h"
#include "core/wall/console_viewers.h"
#include "core/rfb/server_console.h"
#include "core/wall/server_live.h"
#include "support/fake_console.h"

#include <QSignalSpy>
#include <QTest>

using zorv::base::Error;
using zorv::bmc::aspeed::Picture;
using zorv::bmc::aspeed::Rect;
using zorv::core::Live;
using zorv::core::VncOwnLive;
using zorv::core::ConsoleViewers;
using zorv::test::FakeConsole;

namespace {

Picture filled(std::uint8_t value)
{
    Picture picture;
    picture.width = 4;
    picture.height = 2;
    picture.pixels.assign(4 * 2 * 3, value);
    return picture;
}

} // namespace

class TestVncOwnLive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two viewers share the server's one console, and each gets every picture, whole first,
    // then the changes, in the order the viewers opened.
    void viewersShareOneConsole()
    {
        FakeConsole console;
        console.picture = filled(10);
        int came = 0;
        ConsoleViewers viewers(&console, [&] { ++came; });
        VncOwnLive shared(&viewers, 2000);

        QStringList order;
        std::unique_ptr<Live> first = shared.openHandle({});
        std::unique_ptr<Live> second = shared.openHandle({});
        QCOMPARE(came, 2);
        QVERIFY(dynamic_cast<zorv::core::ServerLive*>(first.get()));
        QList<Live::Picture> firstGot;
        QList<Live::Picture> secondGot;
        connect(first.get(), &Live::pictureCame, this, [&](const Live::Picture& p) {
            order << QStringLiteral("first");
            firstGot << p;
        });
        connect(second.get(), &Live::pictureCame, this, [&](const Live::Picture& p) {
            order << QStringLiteral("second");
            secondGot << p;
        });
        QTRY_COMPARE(firstGot.size(), 1); // the console's picture as it stands, for each viewer
        QTRY_COMPARE(secondGot.size(), 1);
        order.clear();

        console.picture = filled(20);
        const Rect changed[] = {{0, 0, 2, 1}};
        viewers.takePicture(console.picture, changed);
        QTRY_COMPARE(secondGot.size(), 2);
        QCOMPARE(firstGot.size(), 2);
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY(!firstGot[1].keyFrame);
        QCOMPARE(firstGot[1].data, secondGot[1].data);

        // A viewer that went simply drops out.
        first.reset();
        viewers.takePicture(console.picture, changed);
        QTRY_COMPARE(secondGot.size(), 3);
    }

    // The end closes every viewer, each saying closed on the next turn; later viewers are
    // refused with the same words.
    void theEndClosesEveryViewer()
    {
        FakeConsole console;
        ConsoleViewers viewers(&console, {});
        VncOwnLive shared(&viewers, 2000);
        std::unique_ptr<Live> a = shared.openHandle({});
        std::unique_ptr<Live> b = shared.openHandle({});
        QSignalSpy aClosed(a.get(), &Live::closed);
        QSignalSpy bClosed(b.get(), &Live::closed);

        shared.end(Error("dropped", "The VNC server ended the session"));
        QCOMPARE(aClosed.size(), 0);
        QTRY_COMPARE(aClosed.size(), 1);
        QTRY_COMPARE(bClosed.size(), 1);
        QCOMPARE(aClosed.first().at(0).toString(), QStringLiteral("dropped"));
        QCOMPARE(bClosed.first().at(1).toString(), QStringLiteral("The VNC server ended the session"));
        QVERIFY(!a->isOpen());

        std::unique_ptr<Live> late = shared.openHandle({});
        QSignalSpy lateClosed(late.get(), &Live::closed);
        QVERIFY(!dynamic_cast<zorv::core::ServerLive*>(late.get()));
        QTRY_COMPARE(lateClosed.size(), 1);
        QCOMPARE(lateClosed.first().at(0).toString(), QStringLiteral("dropped"));
        QTest::qWait(20);
        QCOMPARE(aClosed.size(), 1);
    }

    void aServerOffTheWallRefusesViewers()
    {
        FakeConsole console;
        auto viewers = std::make_unique<ConsoleViewers>(&console, std::function<void()>());
        VncOwnLive shared(viewers.get(), 2000);
        viewers.reset();
        std::unique_ptr<Live> live = shared.openHandle({});
        QVERIFY(live);
        QSignalSpy closed(live.get(), &Live::closed);
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(closed.first().at(0).toString(), QStringLiteral("no_picture"));
        QCOMPARE(closed.first().at(1).toString(), QStringLiteral("The VNC server is not on the wall"));

        // A refused live closed by its viewer first says nothing.
        std::unique_ptr<Live> quiet = shared.openHandle({});
        QSignalSpy quietClosed(quiet.get(), &Live::closed);
        quiet->close();
        QTest::qWait(20);
        QCOMPARE(quietClosed.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestVncOwnLive)
#include "tst_vnc_own_live.moc"
