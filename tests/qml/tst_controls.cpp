// test-needs: display
// The module's controls under Qt Quick Test: each QML file under controls/ is a set of test
// cases that makes controls of the module "Zorv", loaded by its resource URL, and drives them.
#include <QtQuickTest/quicktest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

void qml_register_types_Zorv();

class ControlsSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        // Qt Quick draws on OpenGL, as the program does.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        qml_register_types_Zorv();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The gallery's grabs go under the build folder, for a person to look at.
        const QString grabs = QDir::current().absoluteFilePath(QStringLiteral("control-grabs"));
        QDir().mkpath(grabs);
        engine->rootContext()->setContextProperty(QStringLiteral("grabFolder"), grabs);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(controls, ControlsSetup)

#include "tst_controls.moc"
