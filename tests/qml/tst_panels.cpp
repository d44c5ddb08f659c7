// test-needs: display
// test-links: x11 xcb-xtest
// The console's side panels under Qt Quick Test, over the real view models: a window's wall view
// with its details (a machine of this PC whose screen watch alerted, or a machine of a fake Zorv
// server) and its control view, whose machine control holds the keyboard of a fake PiKVM. Each
// QML file under panels/ drives them through `rig`.
#include "core/alerts/screen_watch.h"
#include "core/drivers/vnc/vnc_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/server/server_client.h"
#include "core/support/kvmd_live_rig.h"
#include "core/support/kvmd_rig.h"
#include "core/support/screen_watch_rig.h"
#include "core/support/x_key_recorder.h"
#include "core/support/xvnc_peer.h"
#include "core/server/zorv_fake.h"
#include "support/quick_setup.h"
#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"
#include "ui/details/details_view.h"
#include "ui/jpeg_summary.h"
#include "ui/support/control_fakes.h"
#include "ui/support/wall_rows.h"
#include "ui/wall/wall_view.h"

#include <QtQuickTest/quicktest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

void qml_register_types_Zorv();

using namespace zorv;

namespace {

// A screen of the machine as its camera would send it: a JPEG of bars.
QByteArray screenJpeg()
{
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int i = 0; i < 8; ++i)
        painter.fillRect(i * 40, 0, 40, 240, QColor::fromHsv(i * 45, 200, 220));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

} // namespace

class PanelsRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::WallView* wallView READ wallView CONSTANT)
    Q_PROPERTY(zorv::ui::ControlView* control READ control CONSTANT)
public:
    PanelsRig()
        : machine(std::make_unique<ui::MachineControl>(controlView, keys, &kept, ui::MachineControl::Times{}))
    {
        machine->setPossible(true);
        machine->setWindowInFront(true);
        QList<ui::WallModel::Row> rows{test::wallRow(QStringLiteral("pc-pikvm")),
                                       test::wallRow(QStringLiteral("m1"), QStringLiteral("online"), {},
                                                     QStringLiteral("server"))};
        rows[0].name = QStringLiteral("Rack 4 PiKVM");
        rows[1].name = QStringLiteral("Build server");
        view.machines()->setRows(rows);
    }
    ~PanelsRig() override
    {
        machine.reset();
        vncLive.reset();
        vncShared.reset();
        vnc.reset();
        live.reset();
        view.details()->showFor(nullptr, {}, {}, false, false);
    }

    ui::WallView* wallView() { return &view; }
    ui::ControlView* control() { return &controlView; }

    // The machine of this PC, enlarged; its screen watch saw no signal for a minute and kept the
    // picture from before.
    Q_INVOKABLE bool showOwnAlert()
    {
        view.enlarge(QStringLiteral("pc-pikvm"));
        if (!watch.watch) {
            watch.paces.summarize = ui::jpegSummary;
            watch.make();
            if (!folder.isValid() || !watch.keepIn(folder.path()))
                return false;
            const QString id = QStringLiteral("pc-pikvm");
            const QByteArray picture = screenJpeg();
            QList<test::WatchStep> steps{{0, {test::watched(id, "online", 1, 0)}, {{id, picture, true}}},
                                         {15000, {test::watched(id, "online", 1, 0)}, {{id, picture, true}}}};
            for (qint64 at = 30000; at <= 105000; at += 15000)
                steps.append({at, {test::watched(id, "no_signal", 1, 0)}, {{id, {}, false}}});
            if (!watch.play(steps) || watch.events.size() != 1)
                return false;
        }
        view.details()->useScreenWatch(watch.watch.get(), QStringLiteral("pc-pikvm"));
        return true;
    }

    // A machine of the fake server, enlarged, for an administrator or a viewer.
    Q_INVOKABLE bool showServerMachine(bool administrator)
    {
        view.enlarge(QStringLiteral("m1"));
        client = std::make_unique<core::ServerClient>();
        if (!client->setAddress(server.address()).ok())
            return false;
        const QString name = administrator ? QStringLiteral("admin") : QStringLiteral("viewer");
        QString password = QStringLiteral("test");
        const auto account = test::answerTo<core::Account>([&](auto answer) {
            client->signIn(name, base::WipedText(password), {}, false, std::move(answer));
        });
        if (!account.ok())
            return false;
        view.details()->showFor(client.get(), QStringLiteral("m1"), QStringLiteral("1:1:") + name, administrator, true);
        return true;
    }

    // The server's next activity answer: that many entries, the second an alert with a picture.
    Q_INVOKABLE void planActivity(int count)
    {
        QJsonArray entries;
        const double now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < count; ++i)
            entries.append(i == 1 ? QJsonObject{{"time", now - i}, {"event", "alert"}, {"watch", "no_signal"},
                                                {"minutes", 2}, {"picture", "17"}, {"picture_at", now - i}}
                                  : QJsonObject{{"time", now - i}, {"user", "ann"}, {"event", "action"},
                                                {"name", QStringLiteral("Action %1").arg(i)}});
        server.plan(QStringLiteral("/api/v1/audit"), {{"status", 200}, {"body", QJsonObject{{"more", false}, {"missing", QJsonValue::Null}, {"entries", entries}}}});
    }
    Q_INVOKABLE void planRefusal()
    {
        server.plan(QStringLiteral("/api/v1/devices/m1/history"),
                    {{"status", 403}, {"body", QJsonObject{{"code", "forbidden"}, {"message", "Not for you."}}}});
    }
    Q_INVOKABLE void noMachine()
    {
        view.closeEnlarged();
        view.details()->showFor(nullptr, {}, {}, false, false);
    }

    // Keyboard and mouse of a fake PiKVM, held by this window's control.
    Q_INVOKABLE bool controlAPiKvm()
    {
        if (!kvmd) {
            kvmd = std::make_unique<test::KvmdLiveRig>();
            if (!kvmd->start(core::KvmdLive::Paces{}, {{"janus", "refuse"}}))
                return false;
            live = kvmd->live().openHandle({1920, 30});
            if (!QTest::qWaitFor([&] { return live->isOpen(); }, 20000))
                return false;
        }
        if (!handBack())
            return false;
        following = live.get();
        machine->follow(live.get(), QStringLiteral("pc-pikvm"));
        return takeControl();
    }
    // Keyboard and mouse of a real VNC server, held by this window's control; its X display's
    // keys are recorded.
    Q_INVOKABLE bool controlAnXvnc()
    {
        if (!xvnc) {
            xvnc = std::make_unique<test::XvncPeer>();
            if (!xvnc->start(320, 200, 24) || !recorder.open(xvnc->display()))
                return false;
            core::VncDevice::Pace pace;
            pace.pacing = std::make_shared<core::SignInPacing>(64, std::function<qint64()>());
            vnc = std::make_unique<core::VncDevice>(
                core::VncDevice::Where{QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc->port()), false, QByteArray()},
                QString(), pace);
            vncShared = vnc->makeLive();
            vncLive = vncShared->openHandle({320, 30});
        }
        if (!handBack())
            return false;
        following = vncLive.get();
        machine->follow(vncLive.get(), QStringLiteral("pc-vnc"));
        return takeControl();
    }
    // The keys the Xvnc's display received, as "+Control_L" / "-Control_L", Caps Lock left out
    // (the server taps one of its own for an upper-case key symbol).
    Q_INVOKABLE QStringList xvncKeys() { return recorder.keys().filter(QRegularExpression("^.(?!Caps_Lock)")); }
    Q_INVOKABLE bool xvncHoldsAKey() { return recorder.anyKeyDown(); }
    Q_INVOKABLE bool giveBack() { return handBack(); }
    // The key events the fake's HID line received, as "+KeyA" / "-KeyA".
    Q_INVOKABLE QStringList kvmdKeys()
    {
        QStringList said;
        for (const QString& hex : kvmd->fake.binariesSeen()) {
            const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
            if (bytes.size() > 2 && bytes.at(0) == 1)
                said << (bytes.at(1) ? QStringLiteral("+") : QStringLiteral("-")) + QString::fromLatin1(bytes.mid(2));
        }
        return said;
    }

    test::ZorvFake server;

private:
    bool takeControl()
    {
        if (!QTest::qWaitFor([&] { return controlView.possible(); }, 20000)) {
            qWarning("Control is not possible: %s", qPrintable(controlView.problem()));
            return false;
        }
        controlView.take();
        if (QTest::qWaitFor([&] { return controlView.on(); }, 20000))
            return true;
        qWarning("Control was not given: %s %s", qPrintable(controlView.problem()), qPrintable(controlView.note()));
        return false;
    }
    // Gives back the keyboard and mouse held now, as a user does before turning to another
    // machine, and waits until the machine's live has let them go.
    bool handBack()
    {
        if (!controlView.on() || !following)
            return true;
        QSignalSpy told(following, &core::Live::controlChanged);
        controlView.giveBack();
        return QTest::qWaitFor([&] { return !controlView.on() && !told.isEmpty(); }, 20000);
    }

    ui::WallView view{nullptr, 20000};
    ui::ControlView controlView;
    test::ScriptedKeys keys;
    ui::KeysKept kept{60000};
    std::unique_ptr<ui::MachineControl> machine;
    test::WatchRig watch;
    QTemporaryDir folder;
    std::unique_ptr<core::ServerClient> client;
    std::unique_ptr<test::KvmdLiveRig> kvmd;
    std::unique_ptr<core::Live> live;
    std::unique_ptr<test::XvncPeer> xvnc;
    test::XKeyRecorder recorder;
    std::unique_ptr<core::VncDevice> vnc;
    std::unique_ptr<core::OwnLive> vncShared;
    std::unique_ptr<core::Live> vncLive;
    core::Live* following = nullptr;
};

class PanelsSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        drawOnTheGuiThread();
        qml_register_types_Zorv();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        rig = std::make_unique<PanelsRig>();
        if (!rig->server.start(QString(), {QStringLiteral("--users"), QStringLiteral("2")}))
            qFatal("The fake Zorv server did not start: %s", qPrintable(rig->server.trouble()));
        engine->rootContext()->setContextProperty(QStringLiteral("rig"), rig.get());
    }

    void cleanupTestCase() { rig.reset(); }

private:
    std::unique_ptr<PanelsRig> rig;
};

QUICK_TEST_MAIN_WITH_SETUP(panels, PanelsSetup)

#include "tst_panels.moc"
