#include "setup/folder_update.h"

#include "core/updates/set_aside_record.h"
#include "core/updates/setup_marks.h"
#include "core/updates/update_traces.h"
#include "setup/descriptors.h"
#include "setup/made_folders.h"
#include "setup/private_folder.h"
#include "setup/setup_log.h"
#include "setup/test_steps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::setup {

namespace {

constexpr const char* endings[] = {".old-update",   ".2.old-update", ".3.old-update", ".4.old-update", ".5.old-update",
                                   ".6.old-update", ".7.old-update", ".8.old-update", ".9.old-update"};

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Where a new file is written before it is renamed over its place: beside it, under a name no
// file of a package may have (package names never begin with a dot).
QString besidePath(const QString& target)
{
    const QFileInfo place(target);
    return place.absolutePath() + QStringLiteral("/.") + place.fileName() + QStringLiteral(".zorv-new");
}

void syncFolder(const QString& folder)
{
    const int handle = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

// Writes the bytes (or the content of `source`, read from its start) beside the target with the
// mode, syncs them and renames them over the target: the target is the old file or the whole
// new one at every moment. On a failure errno says why.
bool placeWhole(const QString& target, int source, const QByteArray& bytes, mode_t mode)
{
    const QString beside = besidePath(target);
    const int out = ::open(native(beside).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    bool written = true;
    int error = 0;
    if (source >= 0) {
        QByteArray piece(65536, Qt::Uninitialized);
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(source, piece.data(), size_t(piece.size()), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                written = got == 0;
                error = errno;
                break;
            }
            if (!(written = writeAll(out, piece.constData(), got))) {
                error = errno;
                break;
            }
            at += got;
        }
    } else {
        written = writeAll(out, bytes.constData(), bytes.size());
        error = written ? 0 : errno;
    }
    if (written && !(written = ::fchmod(out, mode) == 0 && ::fsync(out) == 0))
        error = errno;
    if (::close(out) != 0 && written) {
        written = false;
        error = errno;
    }
    step("a file written beside its place");
    if (written && ::rename(native(beside).constData(), native(target).constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(native(beside).constData());
        errno = error;
        return false;
    }
    syncFolder(QFileInfo(target).absolutePath());
    step("a file renamed into its place");
    return true;
}

bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(native(path).constData(), &status) == 0;
}

// Whether both names are links to one file.
bool sameFile(const QString& one, const QString& other)
{
    struct stat first {}, second {};
    return ::lstat(native(one).constData(), &first) == 0 && ::lstat(native(other).constData(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Keeps the file under its name with the ending too: a second link to it, or a whole copy where
// the folder's file system has no links.
bool keepAside(const QString& file, const QString& kept)
{
    if (::link(native(file).constData(), native(kept).constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    const int source = ::open(native(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    const bool copied = source >= 0 && ::fstat(source, &status) == 0
        && placeWhole(kept, source, {}, status.st_mode & 07777);
    if (source >= 0)
        ::close(source);
    return copied;
}

// Puts every kept file back under its name, and removes what came in new and what was written
// beside; the record goes last, once the folder is the earlier copy again.
bool putBack(const QString& folder, const core::SetAsideRecord& record)
{
    const QDir into(folder);
    bool whole = true;
    for (const QByteArray& aside : record.asides) {
        const QString name = into.filePath(QFile::decodeName(aside));
        const QString kept = name + QString::fromLatin1(record.ending);
        if (!exists(kept))
            continue;
        // Two links to one file: the name is already the earlier file.
        if (sameFile(kept, name))
            whole = ::unlink(native(kept).constData()) == 0 && whole;
        else
            whole = ::rename(native(kept).constData(), native(name).constData()) == 0 && whole;
    }
    for (const QByteArray& copy : record.copies) {
        const QString name = into.filePath(QFile::decodeName(copy));
        ::unlink(native(besidePath(name)).constData());
        if (!record.asides.contains(copy) && exists(name))
            whole = ::unlink(native(name).constData()) == 0 && whole;
    }
    syncFolder(folder);
    return whole && QFile::remove(into.filePath(QLatin1String(core::setAsideRecordName)));
}

// Lets the kept files go and the record with them: the new copy is whole in the folder.
bool finish(const QString& folder, const core::SetAsideRecord& record)
{
    const QDir into(folder);
    bool whole = true;
    for (const QByteArray& aside : record.asides) {
        const QString kept = into.filePath(QFile::decodeName(aside)) + QString::fromLatin1(record.ending);
        if (exists(kept)) {
            whole = ::unlink(native(kept).constData()) == 0 && whole;
            step("a kept file let go");
        }
    }
    for (const QByteArray& copy : record.copies)
        ::unlink(native(besidePath(into.filePath(QFile::decodeName(copy)))).constData());
    syncFolder(folder);
    whole = whole && QFile::remove(into.filePath(QLatin1String(core::setAsideRecordName)));
    syncFolder(folder);
    return whole;
}

// An ending none of the names has a file with; when all nine are taken by files no record
// names any more (a record is always ended before), those files are removed and the first
// ending is free again.
QByteArray freeEnding(const QDir& into, const QStringList& names, SetupLog& log)
{
    for (const char* ending : endings)
        if (std::none_of(names.begin(), names.end(),
                         [&](const QString& name) { return exists(into.filePath(name + QLatin1String(ending))); }))
            return ending;
    log.say(QStringLiteral("removing the files that earlier updates left set aside"));
    for (const char* ending : endings)
        for (const QString& name : names)
            QFile::remove(into.filePath(name + QLatin1String(ending)));
    return endings[0];
}

// The reason of a failure to write into the folder: a full disk is said as one.
QString failure(const QString& folder, const QString& what)
{
    if (errno == ENOSPC || errno == EDQUOT)
        return QStringLiteral("no space left on the disk of %1 (%2)").arg(folder, what);
    return what;
}

} // namespace

bool replaceFiles(const PrivateFolder& unpacked, const QStringList& names, const QString& folder, SetupLog& log,
                  QString& why)
{
    const QDir into(folder);
    core::SetAsideRecord record;
    record.ending = freeEnding(into, names, log);
    for (const QString& name : names) {
        if (exists(into.filePath(name)))
            record.asides.append(QFile::encodeName(name));
        record.copies.append(QFile::encodeName(name));
    }
    const QString recordPath = into.filePath(QLatin1String(core::setAsideRecordName));
    if (!placeWhole(recordPath, -1, core::setAsideRecordText("Zorv Setup", record), 0644)) {
        why = failure(folder, QStringLiteral("its record could not be written in the folder"));
        return false;
    }
    // The package's own folders in the install folder, made as they are needed.
    MadeFolders inside;
    const auto fail = [&](const QString& reason) {
        why = reason;
        putBack(folder, record);
        inside.removeEmpty();
        return false;
    };
    for (const QByteArray& aside : std::as_const(record.asides)) {
        const QString name = into.filePath(QFile::decodeName(aside));
        if (!keepAside(name, name + QString::fromLatin1(record.ending)))
            return fail(failure(folder, QStringLiteral("%1 could not be set aside").arg(QFile::decodeName(aside))));
        step("a file kept aside");
    }
    for (const QString& name : names) {
        const QString target = into.filePath(name);
        const int source = unpacked.openFile(name);
        struct stat status {};
        const bool read = source >= 0 && ::fstat(source, &status) == 0;
        // What runs stays runnable; nobody else may change what comes in.
        const mode_t mode = (status.st_mode & 0100 ? 0755 : 0644);
        const bool placed = read && inside.make(QFileInfo(target).absolutePath()).isEmpty() && placeWhole(target, source, {}, mode);
        if (source >= 0)
            ::close(source);
        if (!placed)
            return fail(failure(folder, QStringLiteral("%1 could not be copied in").arg(name)));
        log.say(QStringLiteral("put in ") + name);
    }
    // Every new file is in: from here on a kill finishes the update rather than undoing it.
    record.finishing = true;
    if (!placeWhole(recordPath, -1, core::setAsideRecordText("Zorv Setup", record), 0644))
        return fail(failure(folder, QStringLiteral("its record could not be written in the folder")));
    step("every new file is in");
    if (!finish(folder, record))
        log.say(QStringLiteral("the earlier files could not all be removed"));
    return true;
}

Recovery recoverFolder(const QString& folder, SetupLog& log, QString& why)
{
    const QString recordPath = QDir(folder).filePath(QLatin1String(core::setAsideRecordName));
    // A record killed while it was written beside its place never named anything.
    ::unlink(native(besidePath(recordPath)).constData());
    if (!exists(recordPath))
        return Recovery::none;
    QFile file(recordPath);
    const auto record = file.open(QIODevice::ReadOnly) && file.size() <= core::maxSetAsideRecordBytes
        ? core::parseSetAsideRecord(file.readAll())
        : std::nullopt;
    if (!record) {
        // Unread, the record can still be judged by what lies beside it: with nothing of an
        // update there, it names nothing left to end.
        const QStringList traces = core::updateTracesIn(folder);
        if (traces.isEmpty()) {
            const QString aside = core::setAsideUnreadablePath(recordPath);
            if (::rename(native(recordPath).constData(), native(aside).constData()) == 0) {
                syncFolder(folder);
                log.say(QStringLiteral("the record of an unfinished update could not be read and nothing of an update "
                                       "lies beside it: it was set aside as ")
                        + aside);
                return Recovery::none;
            }
        }
        why = traces.isEmpty()
            ? QStringLiteral("the record of the unfinished update cannot be read, nor moved aside: remove %1").arg(recordPath)
            : QStringLiteral("the record of the unfinished update cannot be read: %1. Files of that update are still "
                             "there (%2): %3, then remove the record")
                  .arg(recordPath, traces.join(u", "_qs), core::tracesByHand(traces));
        return Recovery::failed;
    }
    // Until the record says that every new file is in, the earlier copy comes back whole.
    const bool earlier = !record->finishing;
    if (earlier) {
        log.say(QStringLiteral("an update that did not finish was found: putting the earlier version back"));
        if (!putBack(folder, *record)) {
            why = QStringLiteral("the earlier version could not be put back whole");
            return Recovery::failed;
        }
        return Recovery::putBack;
    }
    log.say(QStringLiteral("an update that did not finish was found: every new file is in, finishing it"));
    if (!finish(folder, *record)) {
        why = QStringLiteral("the files of the earlier version could not be removed");
        return Recovery::failed;
    }
    return Recovery::finished;
}

} // namespace zorv::setup
