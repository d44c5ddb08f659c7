// test-needs: display
// The module's controls under Qt Quick Test: each QML file under controls/ is a set of test
// cases that makes controls of the module "Zorv", loaded by its resource URL, and drives them.
#include "support/quick_setup.h"

#include <QtQuickTest/quicktest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>

class ControlsSetup : public QuickSetup {
protected:
    void engineReady(QQmlEngine& engine) override
    {
        // The gallery's grabs go under the build folder, for a person to look at.
        const QString grabs = QDir::current().absoluteFilePath(QStringLiteral("control-grabs"));
        QDir().mkpath(grabs);
        engine.rootContext()->setContextProperty(QStringLiteral("grabFolder"), grabs);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(controls, ControlsSetup)

#include "tst_controls.moc"
