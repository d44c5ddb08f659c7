// The hand-over of a verified package (to the setup program, the package installer or the file
// manager) and, at the next start, what came of an earlier install.
#include "core/updates/folder_judgement.h"
#include "core/updates/folder_writers.h"
#include "core/updates/hand_over_record.h"
#include "core/updates/install_marker.h"
#include "core/updates/leftovers.h"
#include "core/updates/release_version.h"
#include "core/updates/setup_arguments.h"
#include "core/updates/held_folder.h"
#include "core/updates/updates.h"
#include "platform/detached_process.h"
#include "platform/started_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::core {

namespace {

constexpr qint64 pieceBytes = 65536;
constexpr qint64 logTail = 65536;
constexpr char setupProgramName[] = "zorv-setup";

QString say(const char* sentence) { return QCoreApplication::translate("zorv::core::Updates", sentence); }

// Whether the folder at the judged path holds nothing but the file of that name, and that file is
// the one open at the descriptor: looked at through the folder reached along the judged way,
// never through the process's own names of what is open.
bool liesAloneIn(const QString& judgedPath, const QString& name, int descriptor)
{
    const int folder = openJudgedFolder(judgedPath, JudgedOpen::listing);
    if (folder < 0)
        return false;
    struct stat there {};
    struct stat opened {};
    const QByteArray native = QFile::encodeName(name);
    bool alone = ::fstatat(folder, native.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstat(descriptor, &opened) == 0 && there.st_dev == opened.st_dev && there.st_ino == opened.st_ino;
    DIR* listing = alone ? ::fdopendir(folder) : nullptr;
    if (!listing) {
        ::close(folder);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view seen(entry->d_name);
        if (seen != "." && seen != ".." && seen != native.constData())
            alone = false;
    }
    ::closedir(listing);
    return alone;
}

// A path the setup program can be told without doubt: absolute, clean, with no control
// character and no separator at its end.
bool isTellable(const QString& path)
{
    if (path.size() < 2 || !path.startsWith(u'/') || path.endsWith(u'/') || QDir::cleanPath(path) != path)
        return false;
    return std::none_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
}

// The text after the last result marker of the log's tail, printable characters only, at most
// 200, trimmed; empty when there is none.
QString resultOf(const QString& log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > logTail)
        file.seek(file.size() - logTail);
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(u'\n');
    const QLatin1String marker("Zorv-RESULT: ");
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const qsizetype at = line->indexOf(marker);
        if (at < 0)
            continue;
        QString result;
        for (const QChar c : line->mid(at + marker.size()))
            if (c.isPrint() && result.size() < 200)
                result += c;
        return result.trimmed();
    }
    return {};
}

// The setup program beside Zorv, open for running, or why it is not run.
struct SetupProgram {
    int descriptor = -1;
    bool missing = false;
    QString why;
    SetupProgram() = default;
    SetupProgram(SetupProgram&& other) noexcept
        : descriptor(std::exchange(other.descriptor, -1)), missing(other.missing), why(std::move(other.why))
    {
    }
    SetupProgram& operator=(SetupProgram&&) = delete;
    ~SetupProgram()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

// Opens the setup program in the judged folder, relative to a descriptor of that folder and
// without following a link, and takes it only as a plain file of the user's own that nobody
// else may write to, as that descriptor shows it.
SetupProgram openSetupProgram(const QString& folder)
{
    SetupProgram program;
    const int held = openJudgedFolder(folder);
    if (held < 0) {
        program.missing = true;
        return program;
    }
    // Not held up by a pipe laid at its name.
    const int opened = ::openat(held, setupProgramName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int error = errno;
    ::close(held);
    struct stat status {};
    if (opened < 0) {
        program.missing = error == ENOENT;
        program.why = error == ELOOP ? say("it is a link") : say("it cannot be opened");
        return program;
    }
    program.descriptor = opened;
    if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode))
        program.why = say("it is no plain file");
    else if (status.st_uid != ::geteuid())
        program.why = say("it belongs to another user");
    else if (othersMayWrite(opened, status, ::geteuid()))
        program.why = say("others may write to it");
    else
        ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    return program;
}

} // namespace

QString Updates::handOverPath(const QString& settingsFolder)
{
    return QDir(settingsFolder).filePath(QStringLiteral("updates/setup-handover.json"));
}

QString Updates::setupLogPath(const QString& settingsFolder, const QString& version)
{
    return QDir(settingsFolder).filePath(QStringLiteral("updates/setup-") + version + QStringLiteral(".log"));
}

bool Updates::secure()
{
    if (held >= 0)
        return true;
    if (packageName.isEmpty())
        return false;
    held = ::open(QFile::encodeName(packageName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (held >= 0 && (::fstat(held, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(held);
        held = -1;
    }
    return held >= 0;
}

bool Updates::heldVerifies() const
{
    struct stat status {};
    if (held < 0 || !offered || ::fstat(held, &status) != 0 || status.st_size != offered->bytes)
        return false;
    platform::Sha256Stream check;
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    qint64 total = 0;
    while (true) {
        const ssize_t got = ::pread(held, piece.data(), size_t(piece.size()), off_t(total));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        check.add(QByteArrayView(piece.constData(), got));
        total += got;
    }
    return total == offered->bytes && check.digest() == offered->sha256;
}

bool Updates::verifyAgain()
{
    if (!offered)
        return false;
    if (!secure()) {
        fail(say("The saved update could not be secured. Download it again."));
        return false;
    }
    if (offered->expires <= now() || !heldVerifies()) {
        fail(say("The saved update failed verification. Check for updates and download it again."));
        return false;
    }
    return true;
}

bool Updates::install()
{
    if (from.packaging != Packaging::setup || current != State::ready || !offered)
        return false;
    const bool sound = secure() && offered->expires > now() && heldVerifies();
    if (!sound) {
        closeDownload();
        current = State::offered;
        download();
        if (current == State::downloading) {
            trouble = say("The saved update was not the file that was verified. It was removed and is downloaded "
                          "again: install it once that is done.");
            Q_EMIT changed();
        }
        return false;
    }
    // The download's folder, and its whole way from the cache's root down, as they were judged
    // before the download: by the path it was made at, links and all, and leading to the folder
    // that holds the very file verified, alone.
    const FolderJudgement judged = judgeFolder(downloadFolder);
    if (!judged.why.isEmpty()) {
        fail(say("%1 is no folder for Zorv's updates, as %2: nothing was installed.")
                 .arg(QDir::toNativeSeparators(downloadFolder), judged.why));
        return false;
    }
    if (!liesAloneIn(judged.path, packageFileName(from.packaging), held)) {
        fail(say("The saved update does not lie alone in a folder that only you can change. Nothing was installed. "
                 "Download it again."));
        return false;
    }
    // Zorv's folder, and its whole way, is judged as the setup judges it before anything in it is
    // taken; the setup program is then opened in the very folder judged, through its descriptor.
    const FolderJudgement place = judgeFolder(from.applicationFolder);
    if (!place.why.isEmpty()) {
        fail(say("%1 is no folder for Zorv, as %2: nothing was installed.")
                 .arg(QDir::toNativeSeparators(from.applicationFolder), place.why));
        return false;
    }
    if (packagingOf(from.applicationFolder) != Packaging::setup) {
        fail(say("Zorv's folder no longer holds the mark of Zorv Setup. Nothing was installed."));
        return false;
    }
    const QString log = setupLogPath(from.settingsFolder, offered->version);
    // The log's folder beside the settings, its way judged and what is missing of it made for the
    // user alone, judged as made.
    const QString logShown = QDir::cleanPath(QFileInfo(log).absolutePath());
    const HeldFolder logFolder = reachJudgedFolder(logShown, judgeFolder(logShown));
    if (!logFolder.isHeld()) {
        fail(say("%1 is no folder for Setup's log, as %2: nothing was installed.")
                 .arg(QDir::toNativeSeparators(logShown), logFolder.why()));
        return false;
    }
    const QString application = place.path;
    const QString logPath = QDir(logFolder.reached()).filePath(QFileInfo(log).fileName());
    const QString setup = QDir(application).filePath(QLatin1String(setupProgramName));
    const SetupProgram program = openSetupProgram(application);
    if (!isTellable(application) || !isTellable(logPath) || program.missing) {
        fail(say("Zorv Setup cannot be told where Zorv is, or where to write its log. Nothing was installed."));
        return false;
    }
    if (!program.why.isEmpty()) {
        fail(say("%1 was not run, as %2: nothing was installed.")
                 .arg(QDir::toNativeSeparators(setup), program.why));
        return false;
    }
    if (QFileInfo::exists(logPath) && !QFile::remove(logPath)) {
        fail(say("Setup's log of an earlier attempt could not be removed. Nothing was installed. Close what holds "
                 "%1, then try again.")
                 .arg(QDir::toNativeSeparators(logPath)));
        return false;
    }
    const HeldFolder madeTemporary = makeUniqueFolderIn(holdDownloads(), QLatin1String(setupTempPrefix));
    const QString temporary = madeTemporary.isHeld() ? madeTemporary.reached() : QString();
    if (temporary.isEmpty() || !isTellable(temporary)) {
        if (!temporary.isEmpty())
            removeOwnFolder(temporary);
        fail(say("Zorv Setup's own temporary folder could not be made. Nothing was installed."));
        return false;
    }
    // The environment the program was started with, its temporary folder the setup's own.
    QByteArrayList environment;
    for (const QByteArray& one : platform::startingEnvironment())
        if (!one.startsWith("TMPDIR=") && !one.startsWith("TEMP=") && !one.startsWith("TMP="))
            environment.append(one);
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        environment.append(QByteArray(name) + '=' + QFile::encodeName(temporary));
    // The setup program runs only once the record of it is written beside the settings.
    const QString recordPath = handOverPath(from.settingsFolder);
    bool asked = false;
    bool noted = false;
    const auto note = [&](qint64 pid) {
        asked = true;
        const auto started = platform::processStartTime(pid);
        QSaveFile record(recordPath);
        const QJsonObject members{
            {"schema", 1},
            {"from", from.runningVersion},
            {"to", offered->version},
            {"process", double(pid)},
            {"created", started ? QString::number(*started) : QString()},
            {"temp", QFileInfo(temporary).fileName()},
            {"at", now().toString(Qt::ISODate)},
            {"machine", processorWord(from.target)},
        };
        noted = started && record.open(QIODevice::WriteOnly)
            && record.write(QJsonDocument(members).toJson(QJsonDocument::Compact)) > 0 && record.commit();
        return noted;
    };
    // Nothing but the setup program's own list of an update goes to it. The package goes as the
    // descriptor this copy holds on the file it verified, the setup's descriptor 3, with the
    // digest the setup checks the bytes it reads against; the setup program runs from a
    // descriptor of its file in Zorv's folder. Neither is named to it by a path another user
    // might change on the way: they are the very files opened here, whatever happens to names.
    const QStringList arguments =
        setupArguments(application, logPath, offered->version, QString::fromLatin1(offered->sha256.toHex()),
                       QStringLiteral("/dev/fd/3"));
    const qint64 pid = setupArgumentsAllowed(arguments)
        ? platform::startDetached(setup, arguments, environment, temporary, note, {program.descriptor, {held}})
        : 0;
    if (pid <= 0) {
        removeOwnFolder(temporary);
        if (noted)
            QFile::remove(recordPath);
        fail(asked && !noted ? say("The update could not be noted beside Zorv's settings. Nothing was installed.")
                             : say("Zorv Setup could not be started. Nothing was installed."));
        return false;
    }
    removeOnDrop = false;
    trouble.clear();
    Q_EMIT changed();
    return true;
}

bool Updates::showFile(const std::function<bool(const QString&)>& shower)
{
    if (from.packaging != Packaging::portable)
        return false;
    return handOn(shower, say("The folder could not be opened. The verified file is %1")
                              .arg(QDir::toNativeSeparators(packageName)));
}

bool Updates::handOn(const std::function<bool(const QString&)>& to, const QString& refused)
{
    if (current != State::ready || !offered || !to || !verifyAgain())
        return false;
    if (to(packageName)) {
        removeOnDrop = false;
        trouble.clear();
        return true;
    }
    if (held >= 0)
        ::close(held);
    held = -1;
    trouble = refused;
    Q_EMIT changed();
    return false;
}

void Updates::readHandOver()
{
    const QString path = handOverPath(from.settingsFolder);
    if (from.packaging != Packaging::setup || !QFileInfo::exists(path))
        return;
    QFile file(path);
    const std::optional<HandOverRecord> record =
        file.open(QIODevice::ReadOnly) ? handOverRecordOf(file.read(handOverRecordLimit)) : std::nullopt;
    file.close();
    if (!record) {
        QFile::remove(path);
        return;
    }
    const QString& to = record->to;
    const qint64 pid = record->process;
    const quint64 created = record->created;
    temporaryName = record->temporary;
    const auto running = releaseVersion(from.runningVersion);
    if (to == from.runningVersion && (!record->machine || *record->machine == processorWord(from.build))) {
        QFile::remove(path);
        removeTemporaryFolder();
        tell(say("Updated to Zorv %1.").arg(to), false);
        return;
    }
    if (running && *releaseVersion(to) < *running) {
        QFile::remove(path);
        removeTemporaryFolder();
        return;
    }
    const auto started = platform::processStartTime(pid);
    const int end = started && *started == created ? platform::processEndDescriptor(pid) : -1;
    // The process may have ended between the two looks: its start is asked once more.
    if (end >= 0 && platform::processStartTime(pid) == started) {
        awaitedEnd = end;
        awaitedVersion = to;
        awaiting = new QSocketNotifier(qintptr(end), QSocketNotifier::Read, this);
        connect(awaiting, &QSocketNotifier::activated, this, &Updates::awaitedEnded);
        // One that has logged its result is only ending (a copy it started again may come up
        // first): what came of it is told at its end, and nothing of work still under way.
        if (!resultOf(setupLogPath(from.settingsFolder, to)).isEmpty())
            return;
        tell(say("Zorv Setup is still at work on the update to Zorv %1. What came of it is said here once it has "
                 "ended.")
                 .arg(to),
             false);
        return;
    }
    if (end >= 0)
        ::close(end);
    QFile::remove(path);
    removeTemporaryFolder();
    reportResult(to);
}

void Updates::awaitedEnded()
{
    delete awaiting;
    if (awaitedEnd >= 0)
        ::close(awaitedEnd);
    awaitedEnd = -1;
    QFile::remove(handOverPath(from.settingsFolder));
    removeTemporaryFolder();
    const QString version = awaitedVersion;
    awaitedVersion.clear();
    if (current != State::downloading && current != State::ready)
        removeDownloadLeftovers();
    reportResult(version);
}

void Updates::removeTemporaryFolder()
{
    static const QRegularExpression pattern(QStringLiteral("\\Asetup-temp-[A-Za-z0-9]{6}\\z"));
    // Relative to the judged Downloads folder, and only while the name is an empty folder there.
    const FolderJudgement judged = judgeFolder(downloads);
    const int folder = judged.why.isEmpty() && pattern.match(temporaryName).hasMatch() ? openJudgedFolder(judged.path) : -1;
    if (folder >= 0) {
        ::unlinkat(folder, QFile::encodeName(temporaryName).constData(), AT_REMOVEDIR);
        ::close(folder);
    }
    temporaryName.clear();
}

void Updates::reportResult(const QString& version)
{
    const QString log = QDir::toNativeSeparators(setupLogPath(from.settingsFolder, version));
    const QString result = resultOf(setupLogPath(from.settingsFolder, version));
    QString sentence;
    if (result == QLatin1String("105") || result.startsWith(QLatin1String("105 "))) {
        sentence = say("The update to Zorv %1 was not installed: Zorv was still running when Setup needed it closed, "
                       "so Setup changed nothing. Choose Install and restart again.")
                       .arg(version);
    } else if (result == QLatin1String("7") || result.startsWith(QLatin1String("7 "))) {
        const QString text = result.mid(2).trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1String("nothing was changed"))) {
            sentence = say("The update to Zorv %1 was not installed: %2. Setup's log: %3").arg(version, text, log);
        } else {
            const qsizetype colon = text.indexOf(u':');
            const QString detail = colon < 0 ? QString() : text.mid(colon + 1).trimmed();
            sentence = detail.isEmpty()
                ? say("The update to Zorv %1 was not installed, and nothing was changed. Setup's log: %2").arg(version, log)
                : say("The update to Zorv %1 was not installed, and nothing was changed: %2. Setup's log: %3")
                      .arg(version, detail, log);
        }
    } else {
        sentence = say("The update to Zorv %1 was not installed. Setup's log: %2").arg(version, log);
    }
    tell(sentence, true);
    QTimer::singleShot(0, this, &Updates::check);
}

void Updates::tell(const QString& sentence, bool wrong)
{
    afterText = sentence;
    wentWrong = wrong;
    Q_EMIT afterSetupTold(sentence);
    Q_EMIT changed();
}

} // namespace zorv::core
