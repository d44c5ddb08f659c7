// test-needs: keyring display
// The virtual media box under Qt Quick Test, over the real actions view and its media view,
// open on this PC's wall with one PiKVM whose drive is the fake kvmd's: the QML files under
// media/ choose an image, upload it, mount and unmount it through the box.
#include "support/quick_setup.h"
#include "ui/support/media_rig.h"

#include "ui/actions/actions_view.h"

#include <QtQuickTest/quicktest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

void qml_register_types_Zorv();

using namespace zorv;

// The window's actions view and the wall of this PC, as the QML tests reach them.
class MediaBoxRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actions CONSTANT)
public:
    ui::ActionsView* actions() { return &view; }

    Q_INVOKABLE bool start() { return started || (started = rig.start()); }
    // The drive holds these images of these sizes, nothing mounted; the box is opened anew.
    Q_INVOKABLE void fresh(const QVariantMap& images)
    {
        view.media()->close();
        QJsonObject held;
        for (auto it = images.begin(); it != images.end(); ++it)
            held.insert(it.key(), QJsonObject{{"size", it.value().toLongLong()}, {"complete", true}});
        rig.drive({{"set", QJsonObject{{"images", held}, {"drive", QJsonObject{{"image", QJsonValue::Null},
                                                                               {"connected", false}}}}}});
        view.media()->chooseFile = [this] { return base::Result<QString>(chosen); };
        view.media()->open(rig.wall(), rig.id(), QStringLiteral("Desk"), QStringLiteral("pc/") + rig.id(), &table,
                           QStringLiteral("pc/") + rig.id());
    }
    // The file the image chooser answers next: one of that size, or none (cancelled).
    Q_INVOKABLE void choose(const QString& name, qint64 size)
    {
        chosen = name.isEmpty() ? QString() : rig.fileOf(name, size);
    }
    // The drive's images with their sizes, and the drive's requests.
    Q_INVOKABLE QVariantMap images() { return rig.images().toVariantMap(); }
    Q_INVOKABLE QStringList log() { return rig.log(); }
    Q_INVOKABLE qint64 received(const QString& name)
    {
        return rig.held().value("uploads").toObject().value(name).toObject().value("received").toInteger(-1);
    }
    Q_INVOKABLE void pauseAt(qint64 bytes) { rig.drive({{"pause_at", bytes}}); }
    // The board's power light, and once the wall has looked at the board anew: whether the
    // KVM would press its power button (it would not while the light is off and the screen
    // shows a picture, when whether the machine is on is not known).
    Q_INVOKABLE bool powerLight(bool on)
    {
        rig.fake.tell(QStringLiteral("/fake/board"), {{"power", on}});
        return QTest::qWaitFor(
            [&] {
                rig.walls.clock += 20000;
                return rig.walls.statuses().value(rig.id()).refuses.contains(QStringLiteral("atx_power")) != on;
            },
            30000);
    }
    Q_INVOKABLE void resume() { rig.drive({{"resume", true}}); }

private:
    test::MediaRig rig;
    bool started = false;
    ui::ActionsView view;
    ui::MediaView::UnderWay table;
    QString chosen;
};

class MediaBoxSetup : public QObject {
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
        rig = std::make_unique<MediaBoxRig>();
        engine->rootContext()->setContextProperty(QStringLiteral("rig"), rig.get());
    }

    void cleanupTestCase() { rig.reset(); }

private:
    std::unique_ptr<MediaBoxRig> rig;
};

QUICK_TEST_MAIN_WITH_SETUP(media_box, MediaBoxSetup)

#include "tst_media_box.moc"
