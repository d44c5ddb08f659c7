#include "app/setup_temp.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace zorv::ui {

namespace {

// The path as the system resolves it, links included; as written when it cannot be resolved.
QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

bool isSetupTempFolder(const QString& path, const QString& folder)
{
    static const QRegularExpression name(QStringLiteral("\\Asetup-temp-[A-Za-z0-9]{6}\\z"));
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo entry(clean);
    return name.match(entry.fileName()).hasMatch() && resolved(entry.path()) == resolved(folder);
}

bool resetSetupTemp(const QString& downloads)
{
    bool changed = false;
    for (const char* variable : {"TMPDIR", "TEMP", "TMP"}) {
        if (isSetupTempFolder(qEnvironmentVariable(variable), downloads))
            changed = qunsetenv(variable) || changed;
    }
    return changed;
}

} // namespace zorv::ui
