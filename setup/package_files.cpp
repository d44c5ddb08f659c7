#include "setup/package_files.h"

#include "core/updates/install_marker.h"
#include "core/updates/set_aside_record.h"
#include "setup/member_list.h"
#include "setup/private_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <optional>

#include <sys/statvfs.h>
#include <unistd.h>

namespace zorv::setup {

namespace {

// The first line tar or gzip wrote to the error output, as a reason.
QString firstLine(const QByteArray& said)
{
    return QString::fromLocal8Bit(said.trimmed().split('\n').value(0)).left(200);
}

bool ran(QProcess& tar)
{
    return tar.waitForFinished(120000) && tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;
}

// The members the tarball lists, short and long (the same order), or nothing with the reason
// when tar cannot read the list.
std::optional<QList<Member>> listedMembers(const QString& package, QString& why)
{
    QProcess names;
    QProcess kinds;
    names.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), package});
    kinds.start(QStringLiteral("tar"), {QStringLiteral("-tvzf"), package});
    const bool namesRead = ran(names);
    const bool kindsRead = ran(kinds);
    if (!namesRead || !kindsRead) {
        why = QStringLiteral("the package could not be unpacked: it is no tarball that tar reads (%1)")
                  .arg(firstLine((namesRead ? kinds : names).readAllStandardError()));
        return std::nullopt;
    }
    std::optional<QList<Member>> members = membersOf(names.readAllStandardOutput(), kinds.readAllStandardOutput());
    if (!members)
        why = QStringLiteral("the package could not be unpacked: tar's list of its members could not be read");
    return members;
}

// Whether the disk of the open folder is full: tar says a short write only as the bytes it wrote
// ("Wrote only 9728 of 10240 bytes"), and a full disk gives one.
bool full(int folder)
{
    struct statvfs disk {};
    return ::fstatvfs(folder, &disk) == 0 && quint64(disk.f_bavail) * disk.f_frsize < 65536;
}

} // namespace

QStringList unpack(const QString& package, const PrivateFolder& into, QString& why)
{
    if (!into.made()) {
        why = QStringLiteral("its temporary folder could not be made");
        return {};
    }
    const auto listed = listedMembers(package, why);
    if (!listed)
        return {};
    // What tar would refuse, skip or follow is named before anything is unpacked.
    QStringList files;
    for (const Member& member : *listed) {
        if (leadsOut(member.name)) {
            why = QStringLiteral("the package could not be unpacked: its member %1 leads out of its folder").arg(member.name);
            return {};
        }
        if (member.kind == 'l' || member.kind == 'h') {
            why = QStringLiteral("the package could not be unpacked: its member %1 is a link, which a package may not hold")
                      .arg(member.name);
            return {};
        }
        if (member.kind != 'd' && !member.name.endsWith(u'/'))
            files.append(member.name);
    }
    QProcess tar;
    // tar works in the folder it was made as, whatever its name has come to name since.
    const int folder = into.descriptor();
    tar.setChildProcessModifier([folder] {
        if (::fchdir(folder) != 0)
            ::_exit(127);
    });
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), package, QStringLiteral("--no-same-owner"),
                                      QStringLiteral("--no-overwrite-dir")});
    if (!ran(tar)) {
        const QByteArray said = tar.readAllStandardError();
        if (said.contains("No space left on device") || said.contains("Disk quota exceeded") || full(into.descriptor()))
            why = QStringLiteral("the package could not be unpacked: no space left on the temporary folder %1")
                      .arg(QFileInfo(into.path()).absolutePath());
        else
            why = QStringLiteral("the package could not be unpacked: ") + firstLine(said);
        return {};
    }
    QStringList names;
    for (const QString& name : std::as_const(files)) {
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
