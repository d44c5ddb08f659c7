#include "core/store/data_folder.h"
#include "core/store/profile.h"
#include "core/store/save_leftovers.h"
#include "core/store/settings.h"
#include "ui/profile_lock.h"
#include "ui/video_tile.h"

#include <QApplication>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

// The module "Zorv" is linked in statically: its native types are registered by this call.
void qml_register_types_Zorv();

namespace {

int stopWith(QMessageBox::Icon icon, const QString& text, int exitCode)
{
    QMessageBox box(icon, QStringLiteral("Zorv"), text);
    box.exec();
    return exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    // The video engine draws with OpenGL inside Qt Quick's frame and shares its textures and
    // programs with every window's context.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZORV Devozid"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zorv"));
    QApplication::setApplicationVersion(QStringLiteral(ZORV_VERSION));

    using namespace zorv;
    const QString settingsPath = core::Settings::defaultPath();

    // Data the user cannot read stops the start before anything is touched.
    if (const QString problem = core::checkDataFolder(settingsPath); !problem.isEmpty())
        return stopWith(QMessageBox::Critical, problem, 1);

    const ui::ProfileLock profileLock(core::runningPathOf(settingsPath));
    if (!profileLock.held()) {
        if (profileLock.heldElsewhere())
            return stopWith(QMessageBox::Information, profileLock.problem(), 0);
        return stopWith(QMessageBox::Critical, profileLock.problem(), 1);
    }

    // Saves a kill cut short left their temporary copies; no other instance saves now.
    core::removeSaveLeftovers(settingsPath);
    const core::ProfileStart profile = core::startProfile(settingsPath, QApplication::applicationVersion());
    core::Settings settings(settingsPath);
    if (!profile.copyOwed.isEmpty())
        settings.oweCopy(profile.copyOwed);

    qml_register_types_Zorv();
    ui::registerVideoTile();
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    // With the first window open, an unreadable settings file goes aside before anything
    // could be written over it.
    if (!profile.message.isEmpty())
        qWarning("Zorv: %s", qUtf8Printable(profile.message));
    if (settings.unreadable()) {
        if (const auto moved = settings.setAsideUnreadable(); !moved.ok())
            qWarning("Zorv: %s", moved.error().message.c_str());
        else
            qWarning("Zorv: the settings could not be read and were put aside as %s",
                     qUtf8Printable(settings.setAsideAs()));
    }
    return app.exec();
}
