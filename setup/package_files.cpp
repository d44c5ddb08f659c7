#include "setup/package_files.h"

#include "core/updates/install_marker.h"
#include "core/updates/set_aside_record.h"
#include "setup/descriptors.h"
#include "setup/member_list.h"
#include "setup/private_folder.h"

#include "platform/sha256_stream.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include <sys/statvfs.h>
#include <unistd.h>

namespace zorv::setup {

namespace {

constexpr qint64 pieceBytes = 65536;

// The first line tar or gzip wrote to the error output, as a reason.
QString firstLine(const QByteArray& said)
{
    return QString::fromLocal8Bit(said.trimmed().split('\n').value(0)).left(200);
}

bool ran(QProcess& tar)
{
    return tar.waitForFinished(120000) && tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;
}

// Runs tar over the copy, which it reads from its start as its standard input ("-f -"), in the
// open folder when one is given.
void startOver(QProcess& tar, const QStringList& arguments, int copy, int folder = -1)
{
    tar.setStandardInputFile(QProcess::nullDevice());
    tar.setChildProcessModifier([copy, folder] {
        if (::dup2(copy, STDIN_FILENO) < 0 || ::lseek(STDIN_FILENO, 0, SEEK_SET) != 0
            || (folder >= 0 && ::fchdir(folder) != 0))
            ::_exit(127);
    });
    tar.start(QStringLiteral("tar"), arguments);
}

// The members the tarball lists, short and long (the same order), or nothing with the reason
// when tar cannot read the list.
std::optional<QList<Member>> listedMembers(int copy, QString& why)
{
    QProcess names;
    QProcess kinds;
    // One after the other: both read the one copy, whose place in it they share.
    startOver(names, {QStringLiteral("-tzf"), QStringLiteral("-")}, copy);
    const bool namesRead = ran(names);
    if (namesRead)
        startOver(kinds, {QStringLiteral("-tvzf"), QStringLiteral("-")}, copy);
    const bool kindsRead = namesRead && ran(kinds);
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

// The disk of the open folder is full, or near it, or the writing says so.
bool full(int folder, int error)
{
    return error == ENOSPC || error == EDQUOT || full(folder);
}

// Reads the package once, whole, into the copy (written from its start), with its digest; false
// with the reason when it could not be read or written, or has not the digest asked for.
bool copyOnce(const QString& package, int copy, const QByteArray& sha256, const PrivateFolder& into, QString& why)
{
    const Descriptor opened(::open(QFile::encodeName(package).constData(), O_RDONLY | O_CLOEXEC));
    const int source = opened.number;
    if (source < 0) {
        why = QStringLiteral("the package %1 could not be read (%2)").arg(package, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    platform::Sha256Stream digest;
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    while (true) {
        const ssize_t got = ::read(source, piece.data(), size_t(piece.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = QStringLiteral("the package %1 could not be read (%2)")
                      .arg(package, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (got == 0)
            break;
        digest.add(QByteArrayView(piece.constData(), got));
        if (!writeAll(copy, piece.constData(), got)) {
            if (full(into.descriptor(), errno))
                why = QStringLiteral("the package could not be unpacked: no space left on the temporary folder %1")
                          .arg(QFileInfo(into.path()).absolutePath());
            else
                why = QStringLiteral("the package could not be copied to its temporary folder (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    if (!sha256.isEmpty() && digest.digest() != sha256) {
        why = QStringLiteral("the package read is not the update Zorv verified: its SHA-256 digest is another");
        return false;
    }
    return true;
}

} // namespace

QStringList unpack(const QString& package, const QByteArray& sha256, const PrivateFolder& into, QString& why)
{
    if (!into.made()) {
        why = QStringLiteral("its temporary folder could not be made");
        return {};
    }
    // Closed on every way out: the copy goes with its last descriptor.
    const Descriptor held(into.nameless());
    const int copy = held.number;
    if (copy < 0) {
        why = QStringLiteral("its temporary folder could not take a copy of the package");
        return {};
    }
    if (!copyOnce(package, copy, sha256, into, why))
        return {};
    const auto listed = listedMembers(copy, why);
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
    startOver(tar, {QStringLiteral("-xzf"), QStringLiteral("-"), QStringLiteral("--no-same-owner"),
                    QStringLiteral("--no-overwrite-dir")},
              copy, into.descriptor());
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
