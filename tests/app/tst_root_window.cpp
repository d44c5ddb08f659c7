// test-needs: display
#include "app/root_window.h"
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/ownwall/edit_kvm_view.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/settings_view.h"
#include "ui/control/relative_pointer.h"
#include "ui/live/video_tile.h"
#include "ui/sessions/session_view.h"
#include "ui/wall/wall_view.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>

void qml_register_types_Zorv();

using namespace zorv::ui;

namespace {

// What every window of a test shares: a settings file in a folder of its own, the look, the
// about model, the settings view, and a control view.
struct Shared {
    QTemporaryDir dir;
    zorv::core::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    Look look{settings, [](int) {}};
    AboutModel about;
    ControlView control;
    std::unique_ptr<zorv::core::AutoStart> autoStart =
        zorv::core::makeAutoStart(QStringLiteral("/usr/bin/true"), QStringLiteral("Zorv Root"), QString());
    SettingsView settingsView{*autoStart, settings};

    std::tuple<AboutModel&, Look&, SettingsView&, ControlView&> faces()
    {
        return {about, look, settingsView, control};
    }
};

} // namespace

class RootWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Zorv();
        registerVideoTile();
        registerRelativePointer();
    }

    void theMainWindowGetsItsViewObjects()
    {
        QQmlEngine engine;
        const auto root = rootComponent(engine);
        QVERIFY2(root->isReady(), qPrintable(root->errorString()));
        Shared shared;
        auto [about, look, settingsView, control] = shared.faces();
        WallView wall(nullptr, 20000);
        const WindowFactory factory(*root);
        SessionView session;
        ActionsView actions;
        const auto window = factory.make({&session, nullptr, &wall, &actions, &control, &about, &look, &settingsView});
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("wallWindow"));
        QCOMPARE(window->property("wall").value<QObject*>(), &wall);
        QCOMPARE(window->property("session").value<QObject*>(), &session);
        QCOMPARE(window->property("actions").value<QObject*>(), &actions);
        QCOMPARE(window->property("control").value<QObject*>(), &control);
        // A second window gets objects of its own.
        WallView other(nullptr, 20000);
        ActionsView otherActions;
        ControlView otherControl;
        const auto second = factory.make({&session, nullptr, &other, &otherActions, &otherControl, &about, &look, &settingsView});
        QVERIFY(second);
        QCOMPARE(second->property("wall").value<QObject*>(), &other);
        // A window is never made without the objects it cannot do without.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        QVERIFY(!factory.make({&session, nullptr, &other, nullptr, nullptr}));
    }

    // The edit ask of the machine menu and of a card opens the window's edit box on this PC's
    // wall only; the window counts the box among its open boxes, names it where its lines are
    // unsaved, and closes it once its session leaves that wall.
    void theEditAskOpensTheEditBox()
    {
        QQmlEngine engine;
        const auto root = rootComponent(engine);
        QVERIFY2(root->isReady(), qPrintable(root->errorString()));
        Shared shared;
        auto [about, look, settingsView, control] = shared.faces();
        WallView wall(nullptr, 20000);
        SessionView session;
        ActionsView actions;
        EditKvmView editing;
        const auto window = WindowFactory(*root).make(
            {&session, nullptr, &wall, &actions, &control, &about, &look, &settingsView, nullptr, &editing});
        QVERIFY(window);
        window->show();
        QSignalSpy asked(&editing, &EditKvmView::openAsked);
        SessionView::State state;
        state.stage = QStringLiteral("wall");
        session.set(state);
        Q_EMIT actions.editAsked(QStringLiteral("0000000a"), true);
        QCOMPARE(asked.count(), 0); // a server's machines are changed on its page
        state.ownWall = true;
        session.set(state);
        Q_EMIT actions.editAsked(QStringLiteral("0000000a"), true);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first(), (QVariantList{QStringLiteral("0000000a"), true}));

        EditKvmView::Kvm kvm;
        kvm.machine = QStringLiteral("0000000a");
        kvm.name = QStringLiteral("Rack A");
        kvm.calledInASentence = QStringLiteral("\"Rack A\"");
        kvm.address = QStringLiteral("10.0.0.5:443");
        kvm.https = true;
        editing.open(kvm, false);
        QObject* const box = window->findChild<QObject*>(QStringLiteral("editKvm"));
        QVERIFY(box);
        QTRY_VERIFY(box->property("opened").toBool());
        QVERIFY(window->property("boxOpen").toBool());
        QCOMPARE(window->property("unsavedEdit").toString(), QString());
        QObject* const name = box->findChild<QObject*>(QStringLiteral("editName"));
        QVERIFY(name);
        name->setProperty("text", QStringLiteral("Rack Z"));
        QCOMPARE(window->property("unsavedEdit").toString(), QStringLiteral("Edit \"Rack A\""));

        state.ownWall = false;
        session.set(state);
        QTRY_VERIFY(!box->property("opened").toBool());
        QVERIFY(editing.machine().isEmpty());
        QCOMPARE(name->property("text").toString(), QString());
    }

    void aRootThatIsNoWindowGivesNone_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("an item") << QByteArray("import QtQuick\nItem { property QtObject wall\n"
                                               "Component.onCompleted: seen.objectName = \"made\"\n"
                                               "Component.onDestruction: seen.objectName = \"gone\" }\n");
        QTest::newRow("broken") << QByteArray("import QtQuick\nItem {\n");
    }

    void aRootThatIsNoWindowGivesNone()
    {
        QFETCH(QByteArray, qml);
        QQmlEngine engine;
        QObject seen;
        engine.rootContext()->setContextProperty(QStringLiteral("seen"), &seen);
        QQmlComponent component(&engine);
        if (QByteArray(QTest::currentDataTag()) == "broken")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the window could not be made"));
        component.setData(qml, QUrl(QStringLiteral("file:///root.qml")));
        WallView wall(nullptr, 20000);
        QVERIFY(!WindowFactory(component).make({nullptr, nullptr, &wall, nullptr, nullptr}));
        // What was made and is no window is deleted at once.
        QCOMPARE(seen.objectName(), QTest::currentDataTag() == QByteArray("broken") ? QString() : QStringLiteral("gone"));
    }

    void qmlReachesNoNetwork()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QQmlEngine engine;
        const auto root = rootComponent(engine); // refuses the engine's network access
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nImage { source: \"http://127.0.0.1:%1/picture.png\" }\n")
                              .arg(server.serverPort())
                              .toUtf8(),
                          QUrl(QStringLiteral("file:///picture.qml")));
        std::unique_ptr<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        QTRY_COMPARE(image->property("status").toInt(), 3); // Image.Error
        QVERIFY(!server.hasPendingConnections());
        QVERIFY(!server.waitForNewConnection(200));
    }
};

QTEST_MAIN(RootWindowTest)
#include "tst_root_window.moc"
