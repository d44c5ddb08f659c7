// test-needs: keyring display
// Two wall windows of one session over this PC's source (a fake PiKVM) and a server source
// signed in at the fake Zorv server: each window's QML wall has the cards of both sources,
// and the server's machine shown large in both windows is decoded in each window's own engine
// from one line to the server.
#include "core/support/kvmd_fake.h"
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "ui/support/kept_secrets.h"
#include "ui/support/server_sign_in.h"

#include "core/store/settings.h"
#include "engine/gpu_core.h"
#include "ui/actions/actions_view.h"
#include "ui/live/shared_live.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"
#include "ui/sessions/merged_wall.h"
#include "ui/sessions/pc_source.h"
#include "ui/sessions/server_source.h"
#include "ui/sessions/session_lives.h"
#include "ui/wall/wall_view.h"

#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

void qml_register_types_Zorv();

using namespace zorv;
using zorv::test::KvmdFake;
using zorv::test::ZorvFake;

namespace {

constexpr int longEnough = 30000;

const char* const windowQml = R"(
    import QtQuick
    import Zorv
    Window {
        id: window
        required property WallView wallView
        required property ActionsView actionsView
        width: 900
        height: 600
        visible: true
        Wall {
            objectName: "wall"
            anchors.fill: parent
            view: window.wallView
            actions: window.actionsView
        }
    })";

// The keys of the cards a window's wall has made.
QStringList cardKeys(QQuickWindow& window)
{
    QStringList keys;
    auto* wall = window.findChild<QQuickItem*>(QStringLiteral("wall"));
    const auto content = wall ? wall->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content)
        return keys;
    for (QQuickItem* grid : content->childItems())
        for (QQuickItem* item : grid->childItems())
            if (item->metaObject()->indexOfProperty("beingDragged") >= 0)
                keys.append(item->property("key").toString());
    keys.sort();
    return keys;
}

// One wall window: its views, its QML wall and its video host on the shared engine.
struct WallWindow {
    WallWindow(QQmlEngine& qml, engine::Gpu& gpu)
    {
        QQmlComponent component(&qml);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/TwoSourcesWindow.qml")));
        made.reset(component.createWithInitialProperties(
            {{"wallView", QVariant::fromValue(&view)}, {"actionsView", QVariant::fromValue(&actions)}}));
        window = qobject_cast<QQuickWindow*>(made.get());
        if (window)
            host = std::make_unique<ui::VideoHost>(gpu, window);
    }
    void join(ui::MergedWall& wall)
    {
        joined = &wall;
        ui::VideoHost* shown = host.get();
        wall.add(view, actions, [shown]() -> engine::Scene* { return shown ? shown->scene() : nullptr; });
    }
    ~WallWindow()
    {
        if (joined)
            joined->remove(view);
        host.reset();
        made.reset();
    }
    // Pictures of the machine shown large that this window's engine decoded.
    qulonglong decoded() const { return view.liveDiagnostics().value(QStringLiteral("decoded")).toULongLong(); }

    ui::WallView view{nullptr, 20000};
    ui::ActionsView actions;
    std::unique_ptr<QObject> made;
    QQuickWindow* window = nullptr;
    std::unique_ptr<ui::VideoHost> host;
    ui::MergedWall* joined = nullptr;
};

} // namespace

class TestTwoSourcesWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<engine::Gpu> gpu;

private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Zorv();
        ui::registerVideoTile();
        auto made = engine::GpuCore::make(engine::GpuOptions{});
        QVERIFY2(made.ok(), made.ok() ? "" : made.error().message.c_str());
        gpu = std::move(made).value();
    }
    void cleanupTestCase() { gpu.reset(); }

    void bothSourcesInTwoWindowsAndOneLine()
    {
        KvmdFake kvmd;
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        QVERIFY(fake.tell(QStringLiteral("/fake/state"), {{"machines", 2}, {"live", 2}}));
        test::WallRig rig;
        core::OwnKvm record = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("kvmd"),
                                           kvmd.url().toString(QUrl::FullyEncoded));
        record.name = QStringLiteral("Rack 4");
        QVERIFY(rig.openOnline(record));
        QTemporaryDir folder;
        core::Settings settings(folder.filePath(QStringLiteral("settings.json")));
        KeptSecrets secrets;

        ui::SharedLive lives(5000);
        ui::PcSource pc(rig.wall.get(), 4000);
        ui::ServerSource server(QStringLiteral("server"), settings, secrets, 4000);
        ui::WallView own(nullptr, 20000);
        ui::MergedWall wall(own);
        wall.setLiveOpener(ui::sessionLiveOpener(lives, wall));
        QVERIFY(wall.addSource(pc));
        QVERIFY(wall.addSource(server));

        QQmlEngine qml;
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        WallWindow one(qml, *gpu);
        WallWindow two(qml, *gpu);
        QVERIFY(one.window && two.window);
        QVERIFY(QTest::qWaitForWindowExposed(one.window));
        QVERIFY(QTest::qWaitForWindowExposed(two.window));
        one.join(wall);
        two.join(wall);
        pc.enter();
        pc.feed().start();
        QVERIFY(test::signInAt(server, fake));

        const QStringList keys{u"pc/" + record.id, QStringLiteral("server/m1"), QStringLiteral("server/m2")};
        QTRY_COMPARE_WITH_TIMEOUT(cardKeys(*one.window), keys, longEnough);
        QTRY_COMPARE_WITH_TIMEOUT(cardKeys(*two.window), keys, longEnough);

        const int before = fake.liveSeen().value(u"lines").toInt();
        one.view.enlarge(QStringLiteral("server/m1"));
        two.view.enlarge(QStringLiteral("server/m1"));
        QTRY_VERIFY_WITH_TIMEOUT(one.decoded() > 0 && two.decoded() > 0, longEnough);
        const QJsonObject seen = fake.liveSeen();
        QCOMPARE(seen.value(u"lines").toInt(), before + 1);
        QCOMPARE(seen.value(u"open").toObject().value(u"m1").toInt(), 1);
    }
};

QTEST_MAIN(TestTwoSourcesWindow)
#include "tst_two_sources_window.moc"
