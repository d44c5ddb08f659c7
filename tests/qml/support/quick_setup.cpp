#include "support/quick_setup.h"

#include "build_paths.h"

#include "ui/control/control_view.h"
#include "ui/control/relative_pointer.h"
#include "ui/live/video_tile.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

void qml_register_types_Zorv();

void drawOnTheGuiThread()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    qputenv("QSG_RENDER_LOOP", "basic");
}

const char* quickTestFolder(const char* folder)
{
    // Asked once, by the program's main.
    static QByteArray path;
    const QString inside = QStringLiteral("/tests/qml/") + QString::fromUtf8(folder);
    path = zorv::test::sourcePath(inside).toUtf8();
    return path.constData();
}

QuickSetup::QuickSetup(MakeRig makeRig) : makeRig(std::move(makeRig)) {}

QuickSetup::~QuickSetup() = default;

void QuickSetup::applicationAvailable()
{
    drawOnTheGuiThread();
    qml_register_types_Zorv();
    // As the program does before its windows load: the cards' pictures are video tiles.
    zorv::ui::registerVideoTile();
    zorv::ui::registerRelativePointer();
}

void QuickSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (makeRig) {
        rig = makeRig();
        engine->rootContext()->setContextProperty(QStringLiteral("rig"), rig.get());
    }
    engineReady(*engine);
}

void QuickSetup::cleanupTestCase()
{
    rig.reset();
}

void QuickSetup::engineReady(QQmlEngine&) {}
