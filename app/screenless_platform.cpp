#include "app/screenless_platform.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <string_view>

namespace zorv::ui {

QString screenlessPlatformProblem(const QString& platform, const QString& chosenBy)
{
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        return {};
    // The variable may name several platforms to try ("wayland;xcb"), each with options after a
    // colon; one that does not name this platform did not choose it: the command line did.
    bool byVariable = false;
    for (const QString& named : chosenBy.split(u';'))
        byVariable = byVariable || named.section(u':', 0, 0) == platform;
    const QString how =
        byVariable ? QStringLiteral("QT_QPA_PLATFORM is \"%1\" here; unset it, or set it to xcb,").arg(chosenBy)
                   : QStringLiteral("start Zorv without \"-platform %1\"").arg(platform);
    return QStringLiteral("Zorv: Qt's \"%1\" platform draws windows for no screen, so Zorv's window would be seen by "
                          "nobody: %2 to open it on the display.")
        .arg(platform, how);
}

QString missingDisplayProblem(int argc, const char* const* argv, const QString& chosenBy, const QString& display,
                              const QString& wayland, const DisplayReach& reach)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "-platform")
            return {};
    }
    QStringList tried;
    for (const QString& named : chosenBy.split(u';', Qt::SkipEmptyParts))
        tried << named.section(u':', 0, 0).trimmed();
    if (tried.isEmpty())
        tried = {QStringLiteral("xcb"), QStringLiteral("wayland")};
    for (const QString& platform : tried) {
        if (platform == u"xcb") {
            if (!display.isEmpty() && reach.xOpens && reach.xOpens(display))
                return {};
        } else if (platform == u"wayland") {
            if (!wayland.isEmpty() && reach.waylandPlatform)
                return {};
        } else {
            return {};
        }
    }
    // Only Wayland was to be tried.
    if (!tried.contains(QStringLiteral("xcb")))
        return QStringLiteral("Zorv: there is no display to open its window on: QT_QPA_PLATFORM is \"%1\" here, and %2; "
                              "unset it, or set it to xcb, to show Zorv on the X display.")
            .arg(chosenBy, reach.waylandPlatform ? QStringLiteral("WAYLAND_DISPLAY is not set")
                                                 : QStringLiteral("Qt's Wayland platform is not installed"));
    const QString advice = QStringLiteral("Start Zorv in a desktop session, or set DISPLAY to the X display to show "
                                          "it on (such as DISPLAY=:0).");
    if (!display.isEmpty())
        return QStringLiteral("Zorv: there is no display to open its window on: the X display DISPLAY names (\"%1\") "
                              "did not open, as no X server answers there or it does not let this account in (a "
                              "session that has ended, or a DISPLAY left from another login). %2")
            .arg(display, advice);
    if (!wayland.isEmpty())
        return QStringLiteral("Zorv: there is no display to open its window on: DISPLAY is not set, and Zorv shows "
                              "its window on an X display, not on the Wayland display WAYLAND_DISPLAY names "
                              "(\"%1\"). Start Zorv in a session with Xwayland, or set DISPLAY to the X display to "
                              "show it on (such as DISPLAY=:0).")
            .arg(wayland);
    return QStringLiteral("Zorv: there is no display to open its window on: DISPLAY is not set. %1").arg(advice);
}

bool waylandPlatformThere()
{
    QStringList folders = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << folder + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    for (const QString& folder : folders)
        if (!QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
            return true;
    return false;
}

} // namespace zorv::ui
