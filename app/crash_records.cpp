#include "app/crash_records.h"

#include "app/cache_folders.h"
#include "app/sudden_ends.h"
#include "platform/crash_signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <exception>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::ui {

namespace {

// What the handlers reach without any object: set before they are installed and left alone
// until they are put back.
int recordFile = -1;
int recordFolder = -1; // the record's folder, from installation to the clean end
QByteArray recordName;
char header[2048];
platform::OwnModules modules;
std::atomic<int> written{0};
std::atomic<int> lastWordsRun{0};
std::atomic<void (*)()> lastWords{nullptr};
std::terminate_handler terminateBefore = nullptr;

constexpr std::size_t recordSize = 4096;
constexpr int keptRecords = 9;
constexpr qint64 youngSeconds = 30 * 24 * 3600;

struct Text {
    char* at;
    std::size_t size = 0;
    std::size_t room;

    void add(char c)
    {
        if (size < room)
            at[size++] = c;
    }
    void add(const char* text)
    {
        for (; *text != '\0'; ++text)
            add(*text);
    }
    void hex(quint64 value)
    {
        static const char digits[] = "0123456789abcdef";
        add("0x");
        for (int shift = 60; shift >= 0; shift -= 4)
            add(digits[(value >> shift) & 0xf]);
    }
};

void runLastWordsOnce()
{
    void (*words)() = lastWords.load();
    if (words == nullptr)
        return;
    int expected = 0;
    if (lastWordsRun.compare_exchange_strong(expected, 1))
        words();
}

void onFatalSignal(int signal, quintptr address)
{
    // The abort a terminate ends in was told already.
    if (written.load() == 0)
        writeToStandardError("Zorv: ends by a fault, ", signalName(signal),
                             "; what the run left is in its record in the Diagnostics folder.\n");
    if (signal == SIGABRT)
        writeCrashRecord("abort", 0, 0);
    else
        writeCrashRecord("exception", quint64(signal), address);
    runLastWordsOnce();
}

[[noreturn]] void crashTerminate()
{
    writeToStandardError("Zorv: ends, as an error was thrown that nothing caught; what the run left is in its "
                         "record in the Diagnostics folder.\n");
    writeCrashRecord("terminate", 0, 0);
    runLastWordsOnce();
    if (terminateBefore != nullptr)
        terminateBefore();
    std::abort();
}

void prepareHeader()
{
    Text text{header, 0, sizeof header - 1};
    text.add("Zorv local diagnostic\nformat=1\nversion=");
    text.add(QCoreApplication::applicationVersion().toLatin1().constData());
    // An ELF image carries no link time: its build id names the build instead.
    text.add("\nbuild_id=");
    text.add(modules.count > 0 ? modules.modules[0].buildId : "");
    text.add("\nNo memory, keys, text, credentials or device addresses are collected.\n");
    header[text.size] = '\0';
}

} // namespace

std::size_t composeCrashRecord(char* buffer, std::size_t capacity, const char* headerText, const char* outcome,
                               quint64 code, quint64 utcFileTime, const char* module, quint64 offset,
                               const char* moduleBuildId)
{
    if (capacity == 0)
        return 0;
    Text text{buffer, 0, capacity - 1};
    text.add(headerText);
    text.add("outcome=");
    text.add(outcome);
    text.add("\nexception=");
    text.hex(code);
    text.add("\nutc_filetime=");
    text.hex(utcFileTime);
    text.add("\nmodule=");
    text.add(module != nullptr ? module : "other_or_unknown");
    text.add("\nmodule_offset=");
    text.hex(module != nullptr ? offset : 0);
    text.add('\n');
    if (module != nullptr && moduleBuildId != nullptr && *moduleBuildId != '\0') {
        text.add("module_build_id=");
        text.add(moduleBuildId);
        text.add('\n');
    }
    return text.size;
}

void writeCrashRecord(const char* outcome, quint64 code, quintptr address)
{
    const int file = recordFile;
    if (file < 0)
        return;
    int expected = 0;
    if (!written.compare_exchange_strong(expected, 1))
        return;
    char buffer[recordSize] = {};
    const platform::OwnModule* module = address != 0 ? modules.find(address) : nullptr;
    // The executable's build id heads the record; a library's follows the place in it.
    const bool library = module != nullptr && module != &modules.modules[0];
    const std::size_t size = composeCrashRecord(buffer, sizeof buffer, header, outcome, code,
                                                platform::utcFileTimeNow(), module ? module->name : nullptr,
                                                module ? quint64(address - module->base) : 0,
                                                library ? module->buildId : nullptr);
    if (::lseek(file, 0, SEEK_SET) != 0)
        return;
    if (::write(file, buffer, size) == ssize_t(size)) {
        (void)::ftruncate(file, off_t(size));
        ::fsync(file);
    }
}

void writeEndingRecord(const char* outcome)
{
    if (written.load() != 0)
        return;
    writeCrashRecord(outcome, 0, 0);
    written.store(0);
}

void setCrashLastWords(void (*words)()) { lastWords.store(words); }

bool isCrashRecordName(const QString& name)
{
    if (name.size() != 48 || !name.startsWith(u'{') || !name.endsWith(QLatin1String("}.crash.txt")))
        return false;
    return std::all_of(name.begin() + 1, name.begin() + 37, [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'-';
    });
}

void pruneCrashRecords(int folder, const QDateTime& now)
{
    // A readable descriptor of that one folder: the one held may only pass through it.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (entries == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    struct Record {
        QByteArray name;
        QDateTime changed;
    };
    QList<Record> records;
    while (const dirent* entry = ::readdir(entries)) {
        if (!isCrashRecordName(QFile::decodeName(entry->d_name)))
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        records.append({QByteArray(entry->d_name),
                        QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000
                                                           + status.st_mtim.tv_nsec / 1000000,
                                                       Qt::UTC)});
    }
    ::closedir(entries);
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.changed > b.changed; });
    for (int i = 0; i < records.size(); ++i) {
        const qint64 age = records[i].changed.secsTo(now);
        if (i < keptRecords && age <= youngSeconds)
            continue;
        ::unlinkat(folder, records[i].name.constData(), 0);
    }
}

void pruneCrashRecords(const QString& folder, const QDateTime& now)
{
    const int opened = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return;
    pruneCrashRecords(opened, now);
    ::close(opened);
}

CrashRecords::CrashRecords(const QString& folder)
    : CrashRecords(HeldFolder(QDir::cleanPath(folder), openCacheFolder(folder)))
{
}

CrashRecords::CrashRecords(const HeldFolder& folder)
{
    if (recordFile >= 0 || !folder.isHeld())
        return; // one set of handlers per process
    const int held = ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return;
    pruneCrashRecords(held);
    const QString name = QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + QStringLiteral(".crash.txt");
    modules = platform::ownModules();
    prepareHeader();
    // Made new (never one laid at its name), reached through the folder as it was judged.
    const int file = ::openat(held, QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_SYNC, 0600);
    if (file < 0) {
        ::close(held);
        return;
    }
    recordPath = folder.path() + u'/' + name;
    recordFolder = held;
    recordName = QFile::encodeName(name);
    recordFile = file;
    written.store(0);
    writeCrashRecord("unfinished_session", 0, 0);
    written.store(0);
    if (!platform::installFatalSignals(onFatalSignal)) {
        ::close(file);
        recordFile = -1;
        ::unlinkat(recordFolder, recordName.constData(), 0);
        ::close(recordFolder);
        recordFolder = -1;
        recordPath.clear();
        return;
    }
    terminateBefore = std::set_terminate(crashTerminate);
    isInstalled = true;
}

CrashRecords::~CrashRecords() = default;

void restoreCrashHandlers(CrashRecords& records)
{
    if (!records.isInstalled)
        return;
    std::set_terminate(terminateBefore);
    platform::restoreFatalSignals();
    const bool crashed = written.load() != 0;
    ::close(recordFile);
    recordFile = -1;
    if (!crashed)
        ::unlinkat(recordFolder, recordName.constData(), 0);
    ::close(recordFolder);
    recordFolder = -1;
    records.isInstalled = false;
}

} // namespace zorv::ui
