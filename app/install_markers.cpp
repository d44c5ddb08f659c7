#include "app/install_markers.h"

#include "core/updates/install_marker.h"
#include "core/updates/set_aside_record.h"
#include "core/updates/setup_marks.h"
#include "core/updates/update_traces.h"
#include "platform/file_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace zorv::ui {

namespace {

// Present unless the system says plainly that nothing is there.
bool present(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

} // namespace

MarkerCheck leftoverOfUpdate(const QString& installFolder, const QString& recordPath)
{
    MarkerCheck check;
    if (!present(recordPath))
        return check;
    check.state = MarkerCheck::unfinished;
    QFile file(recordPath);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) && file.size() <= core::maxSetAsideRecordBytes
        ? file.read(core::maxSetAsideRecordBytes + 1)
        : QByteArray();
    const auto record = bytes.size() == file.size() ? core::parseSetAsideRecord(bytes) : std::nullopt;
    if (!record) {
        // Unread, it is judged by what lies beside it: nothing of an update there, it is stale.
        check.unreadable = true;
        check.name = core::updateTraceIn(installFolder);
        if (check.name.isEmpty())
            check.state = MarkerCheck::stale;
        return check;
    }
    const QDir folder(installFolder);
    for (const QByteArray& aside : record->asides)
        if (present(folder.filePath(QString::fromLatin1(aside + record->ending)))) {
            check.name = QString::fromLatin1(aside);
            return check;
        }
    for (const QByteArray& copy : record->copies) {
        const bool alsoAside = std::any_of(record->asides.begin(), record->asides.end(),
                                           [&copy](const QByteArray& aside) { return aside.compare(copy, Qt::CaseInsensitive) == 0; });
        if (!alsoAside && present(folder.filePath(QString::fromLatin1(copy)))) {
            check.name = QString::fromLatin1(copy);
            return check;
        }
    }
    check.state = MarkerCheck::stale;
    return check;
}

MarkerCheck checkInstallMarkers(const QString& installFolder)
{
    const QDir folder(installFolder);
    const QString record = folder.filePath(QLatin1String(core::setAsideRecordName));
    // A setup killed while it had the marker itself set aside leaves the record without it: that
    // copy is still one the setup program installed, and its update did not finish.
    if (installFolder.isEmpty()
        || (!present(folder.filePath(QLatin1String(core::installMarkerName))) && !present(record)))
        return {};
    MarkerCheck first = leftoverOfUpdate(installFolder, record);
    if (first.state != MarkerCheck::stale)
        return first;
    // Only the one that holds the folder may take the record away.
    platform::FileLock hold(folder.filePath(QLatin1String(core::setupHoldName)));
    if (hold.outcome() != platform::FileLock::Outcome::Held) {
        first.setupBusy = true;
        return first;
    }
    MarkerCheck second = leftoverOfUpdate(installFolder, record);
    // One that could not be read is kept aside, for whoever wants to know what it held.
    if (second.state == MarkerCheck::stale && second.unreadable) {
        second.removed = ::rename(QFile::encodeName(record).constData(),
                                  QFile::encodeName(core::setAsideUnreadablePath(record)).constData())
            == 0;
        if (second.removed)
            qWarning("Zorv: the record of an unfinished update could not be read and nothing of an update lay beside "
                     "it: it was moved to %s",
                     qUtf8Printable(core::setAsideUnreadablePath(record)));
    }
    else if (second.state == MarkerCheck::stale)
        second.removed = QFile::remove(record);
    return second;
}

namespace {

QString quotedForAShell(const QString& word) { return u'\'' + QString(word).replace(u"'"_qs, u"'\\''"_qs) + u'\''; }

} // namespace

QString unfinishedUpdateCommand(const QString& installFolder)
{
    const QString folder = QDir::cleanPath(installFolder);
    return quotedForAShell(folder + QStringLiteral("/zorv-setup")) + QStringLiteral(" --dir ") + quotedForAShell(folder);
}

QString unfinishedUpdateText(const QString& installFolder)
{
    const QString folder = QDir::cleanPath(installFolder);
    if (QFileInfo(QDir(folder).filePath(QStringLiteral("zorv-setup"))).isExecutable())
        return QStringLiteral("An update of Zorv did not finish. Choose OK, then run the Zorv setup again: it puts the "
                              "earlier version back, or finishes the update. In a terminal, run:\n\n")
            + unfinishedUpdateCommand(folder);
    // Without its own setup program beside it, the one in any setup package of Zorv ends the update.
    return QStringLiteral("An update of Zorv did not finish, and Zorv Setup is no longer beside Zorv to end it. Take "
                          "zorv-setup out of a setup package of Zorv (tar -xzf zorv-VERSION-linux-x64-setup.tar.gz "
                          "./zorv-setup): it puts the earlier version back, or finishes the update. In a terminal, in "
                          "the folder of that package, run:\n\n./zorv-setup --dir ")
        + quotedForAShell(folder);
}

QString unreadableRecordText(const QString& installFolder, const MarkerCheck& check)
{
    const QString folder = QDir::cleanPath(installFolder);
    const QString record = QDir(folder).filePath(QLatin1String(core::setAsideRecordName));
    QStringList traces = core::updateTracesIn(folder);
    if (traces.isEmpty() && !check.name.isEmpty())
        traces.append(check.name);
    QString byHand = core::tracesByHand(traces);
    byHand[0] = byHand.at(0).toUpper();
    return QStringLiteral("An update of Zorv did not finish, and its record cannot be read:\n%1\n\nFiles of that "
                          "update are still in Zorv's folder (%2). %3. Then remove the record and start Zorv again.")
        .arg(record, traces.join(u", "_qs), byHand);
}

} // namespace zorv::ui
