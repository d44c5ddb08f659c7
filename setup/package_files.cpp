#include "setup/package_files.h"

#include "core/updates/install_marker.h"
#include "core/updates/set_aside_record.h"
#include "setup/private_folder.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace zorv::setup {

namespace {

// The members the tarball lists, as tar names them ("./zorv", "./share/", …): the files among
// them by their relative names, or nothing when tar cannot read the list.
std::optional<QStringList> listedFiles(const QString& package)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), package});
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return std::nullopt;
    QStringList files;
    for (QByteArray line : tar.readAllStandardOutput().split('\n')) {
        while (line.startsWith("./"))
            line.remove(0, 2);
        if (line.isEmpty() || line == "." || line.endsWith('/'))
            continue;
        files.append(QFile::decodeName(line));
    }
    return files;
}

} // namespace

QStringList unpack(const QString& package, const PrivateFolder& into, QString& why)
{
    if (!into.made()) {
        why = QStringLiteral("its temporary folder could not be made");
        return {};
    }
    const auto listed = listedFiles(package);
    QProcess tar;
    // tar works in the folder it was made as, whatever its name has come to name since.
    const int folder = into.descriptor();
    tar.setChildProcessModifier([folder] {
        if (::fchdir(folder) != 0)
            ::_exit(127);
    });
    if (listed)
        tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), package, QStringLiteral("--no-same-owner"),
                                          QStringLiteral("--no-overwrite-dir")});
    if (!listed || !tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        why = QStringLiteral("the package could not be unpacked");
        return {};
    }
    QStringList names;
    for (const QString& name : *listed) {
        const int file = core::isSafeRelativeName(QFile::encodeName(name)) ? into.openFile(name) : -1;
        if (file < 0) {
            why = QStringLiteral("the package holds an entry it may not hold: ") + name;
            return {};
        }
        ::close(file);
        if (!names.contains(name))
            names.append(name);
    }
    names.sort();
    if (!names.contains(QStringLiteral("zorv")) || !names.contains(QLatin1String(core::installMarkerName))) {
        why = QStringLiteral("the package is not one of Zorv Setup");
        return {};
    }
    return names;
}

} // namespace zorv::setup
