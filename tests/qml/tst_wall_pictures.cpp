// test-needs: keyring display
// test-links: x11
// The wall window's pictures through the program's own road: this PC's wall holding a fake
// PiKVM and a real Xvnc, merged into the window's wall, whose cards the window's video host
// draws. The window is read back: each card shows its own machine's picture and follows the
// machine's screen as it changes; a card clicked open shows the PiKVM's live H.264 picture
// (through the fake's Janus) large in the console's screen.
#include "core/support/kvmd_fake.h"
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "core/support/xvnc_peer.h"
#include "ui/support/picture_checks.h"

#include "core/wall/wall_feed.h"
#include "engine/gpu_core.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/control/relative_pointer.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"
#include "ui/live/window_drawing.h"
#include "ui/sessions/merged_wall.h"
#include "ui/sessions/pc_source.h"
#include "ui/wall/wall_view.h"
#include "tests/build_paths.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <memory>

void qml_register_types_Zorv();

using namespace zorv;
using test::allNear;
using test::fittedIn;
using test::shows;

namespace {

constexpr int within = 40000; // sign-in, the first pictures, ICE and DTLS on a busy machine
constexpr int vncWidth = 640;
constexpr int vncHeight = 480;

// The wall, and the machine shown large over it while there is one, as the wall window has them.
const char* const windowQml = R"(
    import QtQuick
    import Zorv
    Window {
        id: window
        required property WallView wallView
        required property ActionsView actionsView
        required property QtObject controlView
        width: 1000
        height: 700
        color: "white"
        Wall {
            objectName: "wall"
            anchors.fill: parent
            visible: window.wallView.enlarged === ""
            view: window.wallView
            actions: window.actionsView
            ownWall: true
        }
        Loader {
            anchors.fill: parent
            active: window.wallView.enlarged !== ""
            sourceComponent: Enlarged {
                view: window.wallView
                actions: window.actionsView
                control: window.controlView
            }
        }
    })";

// A flat colour over the whole screen of the Xvnc.
auto flat(QColor colour)
{
    return [colour](int, int, std::uint8_t* rgb) {
        rgb[0] = std::uint8_t(colour.red());
        rgb[1] = std::uint8_t(colour.green());
        rgb[2] = std::uint8_t(colour.blue());
    };
}

// The card of that machine the wall has made, or null.
QQuickItem* cardOf(QQuickItem* wall, const QString& key)
{
    const auto content = wall->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* grid : content->childItems())
        for (QQuickItem* item : grid->childItems())
            if (item->metaObject()->indexOfProperty("beingDragged") >= 0 && item->property("key").toString() == key)
                return item;
    return nullptr;
}

// Where a screen's picture tile lies in the window, in its pixels; empty while it shows no stream.
QRect tileArea(const QQuickItem* screen)
{
    const auto* tile = screen ? screen->findChild<ui::VideoTile*>() : nullptr;
    if (!tile || tile->stream() == 0 || !tile->isVisible())
        return {};
    // The host rounds each edge to the nearest pixel.
    const QRectF place = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
    const QPoint from(int(std::lround(place.left())), int(std::lround(place.top())));
    const QPoint to(int(std::lround(place.right())), int(std::lround(place.bottom())));
    return QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
}

} // namespace

class TestWallPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Zorv();
        ui::registerVideoTile();
        ui::registerControlView();
        ui::registerRelativePointer();
        gpu = std::move(engine::GpuCore::make(ui::paintedGpuOptions())).value();
    }
    void cleanupTestCase() { gpu.reset(); }

    void cardsShowTheirMachinesAndTheLargeConsoleItsLive()
    {
        test::KvmdFake kvmd;
        // A screen at rest: every snapshot is the one picture the card is compared with.
        QVERIFY2(kvmd.start({}, test::kvmdStill), qPrintable(kvmd.trouble()));
        test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(vncWidth, vncHeight, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
        const QColor orange(230, 120, 20), blue(30, 80, 220);
        xvnc.draw(0, 0, vncWidth, vncHeight, flat(orange));

        core::OwnKvm pikvm = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("kvmd"),
                                          kvmd.url().toString(QUrl::FullyEncoded));
        pikvm.name = QStringLiteral("Rack A");
        core::OwnKvm desk = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("vnc"),
                                         QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()));
        desk.name = QStringLiteral("Desk");
        test::WallRig rig;
        // Pictures twice a second, so that a card follows its machine's screen quickly.
        QVERIFY(rig.write({pikvm, desk}, [](core::SettingsValues& values) { values.picture_every_ms = 500; }));
        QVERIFY(rig.keepPassword(pikvm, QStringLiteral("test")));
        QVERIFY(rig.keepPassword(desk, QStringLiteral("test")));
        rig.open();
        QCOMPARE(rig.settled(pikvm.id).state, QStringLiteral("online"));
        QCOMPARE(rig.settled(desk.id).state, QStringLiteral("online"));

        ui::PcSource source(rig.wall.get(), 4000);
        ui::WallView session(nullptr, 20000);
        ui::MergedWall merged(session);
        QVERIFY(merged.addSource(source));

        ui::WallView view(nullptr, 20000);
        ui::ActionsView actions;
        ui::ControlView control;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/WallPictures.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{"wallView", QVariant::fromValue(&view)},
             {"actionsView", QVariant::fromValue(&actions)},
             {"controlView", QVariant::fromValue<QObject*>(&control)}}));
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        QVERIFY(window);
        auto host = std::make_unique<ui::VideoHost>(*gpu, window);
        merged.add(view, actions, [&host]() -> engine::Scene* { return host ? host->scene() : nullptr; });
        source.enter();
        source.feed().start();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->effectiveDevicePixelRatio(), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(view.machines()->online(), 2, within);
        // The pointer rests away from the cards, whose corner buttons would lie over the pictures.
        QTest::mouseMove(window, QPoint(995, 695));

        auto* wall = window->findChild<QQuickItem*>(QStringLiteral("wall"));
        QVERIFY(wall);
        const QString pikvmKey = source.key() + u'/' + pikvm.id;
        const QString deskKey = source.key() + u'/' + desk.id;
        const auto screenOf = [&](const QString& key) -> QQuickItem* {
            QQuickItem* card = cardOf(wall, key);
            if (!card)
                return nullptr;
            for (QQuickItem* child : card->childItems())
                if (child->metaObject()->indexOfProperty("isServer") >= 0)
                    return child;
            return nullptr;
        };
        const QImage still(zorv::test::sourcePath(u"/tests/peers/kvmd/picture-0.jpg"));
        QVERIFY(!still.isNull());
        const QColor black(Qt::black);

        // Each card shows its own machine: the PiKVM's snapshot and the Xvnc's screen in its
        // colour, both 4:3 on a 16:9 screen with black bands at their sides.
        const auto cardShows = [&](const QString& key, const QImage& picture, QColor colour, QString& why) {
            const QRect area = tileArea(screenOf(key));
            if (area.isEmpty()) {
                why = QStringLiteral("no picture tile for ") + key;
                return false;
            }
            const QSize size = picture.isNull() ? QSize(vncWidth, vncHeight) : picture.size();
            const QRect inside = fittedIn(area, size);
            const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
            why.clear();
            const bool drawn = picture.isNull() ? allNear(shot, inside, colour, why) : shows(shot, inside, picture, why);
            // The left band's upper half: the PiKVM's port chips lie over its foot.
            return drawn && allNear(shot, QRect(area.left(), area.top(), inside.left() - area.left(), area.height() / 2), black, why) &&
                   allNear(shot, QRect(inside.right() + 1, area.top(), area.right() - inside.right(), area.height()), black, why);
        };
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(cardShows(pikvmKey, still, {}, why), qPrintable(why), within);
        QTRY_VERIFY2_WITH_TIMEOUT(cardShows(deskKey, {}, orange, why), qPrintable(why), within);

        // The Xvnc's screen changes: its card follows, and the PiKVM's keeps its own picture.
        xvnc.draw(0, 0, vncWidth, vncHeight, flat(blue));
        QTRY_VERIFY2_WITH_TIMEOUT(cardShows(deskKey, {}, blue, why), qPrintable(why), within);
        QVERIFY2(cardShows(pikvmKey, still, {}, why), qPrintable(why));

        // The PiKVM's card clicked: its live comes over H.264 and fills the console's screen.
        QQuickItem* card = screenOf(pikvmKey);
        QTest::mouseClick(window, Qt::LeftButton, {}, card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        QCOMPARE(view.enlarged(), pikvmKey);
        QTRY_VERIFY_WITH_TIMEOUT(view.live() && view.liveDiagnostics().value("codec").toString() == "h264" &&
                                     view.liveDiagnostics().value("shown").toULongLong() >= 5,
                                 within);
        QQuickItem* large = nullptr;
        QTRY_VERIFY((large = window->findChild<QQuickItem*>(QStringLiteral("enlargedScreen"))) != nullptr);
        const auto liveCopy = [&] {
            QImage got;
            bool answered = false;
            host->grab(int(view.liveStream()), [&](QImage image) {
                got = image;
                answered = true;
            });
            return QTest::qWaitFor([&] { return answered; }, 10000) ? got : QImage();
        };
        QTRY_VERIFY(!tileArea(large).isEmpty());
        const QRect area = tileArea(large);
        // The sender's picture moves: the window is read between two copies of it.
        bool matched = false;
        for (int attempt = 0; attempt < 5 && !matched; ++attempt) {
            const QImage before = liveCopy();
            const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
            const QImage after = liveCopy();
            QVERIFY(!before.isNull() && !after.isNull());
            why.clear();
            const QRect inside = fittedIn(area, before.size());
            QVERIFY2(inside.height() == area.height() && inside.width() < area.width(), qPrintable(why));
            matched = shows(shot, inside, before, why) || shows(shot, inside, after, why);
        }
        QVERIFY2(matched, qPrintable("the live picture large: " + why));

        merged.remove(view);
        made.reset();
        host.reset();
    }

private:
    std::unique_ptr<engine::Gpu> gpu;
};

int main(int argc, char** argv)
{
    // The engine draws with Qt Quick's own OpenGL context, shared with its device's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // ZORV_RENDERER=software: the same pictures where the window draws in software.
    ui::useWindowDrawing(ui::chooseWindowDrawing(QString()));
    QGuiApplication app(argc, argv);
    TestWallPictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wall_pictures.moc"
