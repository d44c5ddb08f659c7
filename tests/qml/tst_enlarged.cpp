// test-needs: display
// The enlarged console under Qt Quick Test, over the real wall view, actions view and control
// view: each QML file under enlarged/ makes the console over `rig`, whose wall, live figures
// and control state the test sets, and reads back what the console asked of them.
#include "support/quick_setup.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/control/relative_pointer.h"
#include "ui/control/screen_capture.h"
#include "ui/live/video_tile.h"
#include "ui/wall/wall_view.h"

#include <QtQuickTest/quicktest.h>

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

void qml_register_types_Zorv();

using namespace zorv;

// One window's view objects, as the window hands them to the console.
class EnlargedRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* view READ view CONSTANT)
    Q_PROPERTY(QObject* actions READ actions CONSTANT)
    Q_PROPERTY(QObject* control READ control CONSTANT)
public:
    QObject* view() { return wall.get(); }
    QObject* actions() { return actionsView.get(); }
    QObject* control() { return controlView.get(); }

    // A new wall of these cards ("key" with any of name, host, status, label, meta,
    // largeMeta, largeMetaUnsized, openable, title, text, action, amtView, stream, width, height, ports, server), the first
    // shown large, nothing live, control impossible.
    Q_INVOKABLE void fresh(const QVariantList& cards)
    {
        wall = std::make_unique<ui::WallView>(nullptr, 20000);
        actionsView = std::make_unique<ui::ActionsView>();
        actionsView->setAllowed(true);
        controlView = std::make_unique<ui::ControlView>();
        QList<ui::WallModel::Row> rows;
        for (const QVariant& given : cards) {
            const QVariantMap card = given.toMap();
            ui::WallModel::Row row;
            row.key = card.value("key").toString();
            row.name = card.value("name", row.key).toString();
            row.host = card.value("host").toString();
            row.status = card.value("status", "online").toString();
            row.label = card.value("label").toString();
            row.meta = card.value("meta").toString();
            row.largeMeta = card.value("largeMeta").toString();
            row.largeMetaUnsized = card.value("largeMetaUnsized").toString();
            row.openable = card.value("openable").toBool();
            row.title = card.value("title").toString();
            row.text = card.value("text").toString();
            row.action = card.value("action").toString();
            row.amtView = card.value("amtView").toString();
            row.stream = card.value("stream").toUInt();
            row.ports = card.value("ports").toList();
            row.server = card.value("server").toMap();
            if (card.contains("width"))
                row.pictureSize = QSize(card.value("width").toInt(), card.value("height").toInt());
            row.source = QStringLiteral("pc");
            row.actable = card.value("actable", true).toBool();
            rows.append(row);
        }
        wall->machines()->setRows(rows);
        if (!rows.isEmpty())
            wall->enlarge(rows.first().key);
    }

    // Whether the wall's sources offer actions on their machines.
    Q_INVOKABLE void allowActions(bool allowed) { actionsView->setAllowed(allowed); }

    // The control view as the window's control service would show it: only the fields given
    // change from their first values.
    Q_INVOKABLE void face(const QVariantMap& given)
    {
        ui::ControlView::Face face = controlView->face();
        const auto flag = [&](const char* name, bool& field) {
            if (given.contains(name))
                field = given.value(name).toBool();
        };
        const auto text = [&](const char* name, QString& field) {
            if (given.contains(name))
                field = given.value(name).toString();
        };
        flag("possible", face.possible);
        flag("on", face.on);
        flag("localInput", face.localInput);
        flag("asking", face.asking);
        flag("busy", face.busy);
        flag("relative", face.relative);
        flag("mouseSelectable", face.mouseSelectable);
        flag("textAllowed", face.textAllowed);
        flag("pointerCaptured", face.pointerCaptured);
        flag("ownerInAnotherWindow", face.ownerInAnotherWindow);
        flag("takeoverPossible", face.takeoverPossible);
        flag("takeoverPending", face.takeoverPending);
        text("ownerName", face.ownerName);
        text("takeoverOwner", face.takeoverOwner);
        text("problem", face.problem);
        text("note", face.note);
        if (given.contains("width"))
            face.pictureSize = QSize(given.value("width").toInt(), given.value("height").toInt());
        controlView->setFace(face);
    }

    // The live picture of the machine shown large: its stream, whether it is shown, and its
    // figures.
    Q_INVOKABLE void live(uint stream, bool shown, const QVariantMap& figures)
    {
        wall->setLiveStream(stream);
        wall->setLive(shown);
        wall->setLiveDiagnostics(figures);
    }
    Q_INVOKABLE void graphicsCard(const QString& name) { wall->setGraphicsCard(name); }
    Q_INVOKABLE void favorites(const QStringList& keys, bool available) { wall->setFavorites(keys, available); }
    Q_INVOKABLE void scale(const QString& choice) { wall->setEnlargedScale(choice); }
    Q_INVOKABLE QStringList notices() const
    {
        QStringList all;
        for (const ui::Notices::Notice& notice : actionsView->notices()->all())
            all.append(notice.text);
        return all;
    }

private:
    std::unique_ptr<ui::WallView> wall;
    std::unique_ptr<ui::ActionsView> actionsView;
    std::unique_ptr<ui::ControlView> controlView;
};

class EnlargedSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        drawOnTheGuiThread();
        qml_register_types_Zorv();
        ui::registerVideoTile();
        ui::registerControlView();
        ui::registerRelativePointer();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        rig = std::make_unique<EnlargedRig>();
        rig->fresh({});
        engine->rootContext()->setContextProperty(QStringLiteral("rig"), rig.get());
    }

    void cleanupTestCase() { rig.reset(); }

private:
    std::unique_ptr<EnlargedRig> rig;
};

int main(int argc, char** argv)
{
    // The save box of a screenshot is a widget box.
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    EnlargedSetup setup;
    return quick_test_main_with_setup(argc, argv, "enlarged", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_enlarged.moc"
