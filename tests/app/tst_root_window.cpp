// test-needs: display
#include "app/root_window.h"
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/settings_view.h"
#include "ui/control/relative_pointer.h"
#include "ui/video_tile.h"
#include "ui/wall/session_view.h"
#include "ui/wall/wall_view.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>

void qml_register_types_Zorv();

using namespace zorv::ui;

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
        QTemporaryDir dir;
        zorv::core::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        Look look(settings, [](int) {});
        AboutModel about;
        ControlView control;
        const auto autoStart = zorv::core::makeAutoStart(QStringLiteral("/usr/bin/true"), QStringLiteral("Zorv Root"), QString());
        SettingsView settingsView(*autoStart, settings);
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
