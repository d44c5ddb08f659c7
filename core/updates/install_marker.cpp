#include "core/updates/install_marker.h"

#include <QDir>
#include <QFile>

namespace zorv::core {

Packaging packagingOf(const QString& folder)
{
    QFile marker(QDir(folder).filePath(QLatin1String(installMarkerName)));
    // Seven bytes at most: "setup\n" and one more tells a marker holding anything else.
    if (!folder.isEmpty() && marker.open(QIODevice::ReadOnly) && marker.read(7) == "setup\n")
        return Packaging::setup;
    return Packaging::portable;
}

} // namespace zorv::core
