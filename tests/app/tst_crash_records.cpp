#include "app/cache_folders.h"
#include "app/crash_records.h"
#include "app/display_lost.h"
#include "app/lifetime.h"
#include "app/sudden_ends.h"
#include "base/wipe.h"
#include "core/journal/video_diagnostics.h"
#include "core/net/websocket_frames.h"
#include "engine/packed_picture.h"
#include "platform/crypto.h"
#include "platform/end_signals.h"
#include "ui/live/picture_geometry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <optional>
#include <sys/syscall.h>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace zorv::ui;

namespace {

const char* lastWordsPath = nullptr;

void lastWords()
{
    // Async-signal-safe: one more line each time it runs.
    const int file = ::open(lastWordsPath, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (file >= 0) {
        (void)::write(file, "said\n", 5);
        ::close(file);
    }
}

volatile int* volatile nowhere = nullptr;

__attribute__((noinline)) void faultHere() { *nowhere = 1; }

quintptr offsetOf(void (*function)())
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(function), &info);
    return quintptr(reinterpret_cast<quintptr>(function) - reinterpret_cast<quintptr>(info.dli_fbase));
}

void throwOut() noexcept(false) { throw std::runtime_error("nobody catches this"); }

// An object or bytes where nothing is: a function of each of the program's own libraries
// faults inside itself when given it.
volatile quintptr missingAt = 64;
template <typename T>
T& missing()
{
    return *reinterpret_cast<T*>(missingAt);
}

void faultInLibrary(const char* layer)
{
    if (std::strcmp(layer, "base") == 0) {
        zorv::base::wipe(missing<QByteArray>());
    } else if (std::strcmp(layer, "platform") == 0) {
        unsigned char block[16] = {};
        zorv::platform::desEcbEncrypt16(&missing<const unsigned char>(), block);
    } else if (std::strcmp(layer, "core") == 0) {
        (void)missing<zorv::core::websocket::RateCount>().add(0, 1, 1);
    } else if (std::strcmp(layer, "engine") == 0) {
        (void)missing<const zorv::engine::PackedPicture>().whole();
    } else if (std::strcmp(layer, "ui") == 0) {
        (void)zorv::ui::pointInPicture(1, 1, missing<const QRectF>());
    } else if (std::strcmp(layer, "app") == 0) {
        missing<Lifetime>().end();
    }
}

// Set, the disk hangs: the program's every fsync waits for good, as one on a file system that
// hangs does. This program's own fsync stands in for the system's.
std::atomic<bool> diskHangs{false};

} // namespace

extern "C" int fsync(int descriptor)
{
    while (diskHangs.load())
        ::pause();
    return int(::syscall(SYS_fsync, descriptor));
}

namespace {

// A child run of this program that ends as it is told, with crash records in folder.
int child(const char* how, const char* folder, const char* words)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    lastWordsPath = words;
    // As the program's main does, first of all.
    watchSuddenEnds();
    CrashRecords records{QString::fromLocal8Bit(folder)};
    setCrashLastWords(lastWords);
    std::printf("offset %llu\n", static_cast<unsigned long long>(offsetOf(faultHere)));
    std::fflush(stdout);
    if (std::strcmp(how, "fault") == 0)
        faultHere();
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "terminate") == 0)
        [] () noexcept { throwOut(); }();
    else if (std::strcmp(how, "killed") == 0)
        ::kill(::getpid(), SIGKILL);
    else if (std::strcmp(how, "sent") == 0)
        ::kill(::getpid(), SIGBUS);
    else if (std::strncmp(how, "in:", 3) == 0)
        faultInLibrary(how + 3);
    else if (std::strcmp(how, "exit") == 0)
        std::exit(3); // as a library may
    else if (std::strcmp(how, "hand-over") == 0)
        endForHandOver();
    else if (std::strcmp(how, "moved") == 0) {
        // The folder is moved aside and another laid at its path, holding a file of the record's name.
        const QString at = QString::fromLocal8Bit(folder);
        if (!QDir().rename(at, at + QStringLiteral("-moved")) || !QDir().mkpath(at))
            return 4;
        QFile planted(at + u'/' + QFileInfo(records.path()).fileName());
        if (!planted.open(QIODevice::WriteOnly) || planted.write("planted") != 7)
            return 4;
    }
    if (std::strstr(how, ", the disk hung") != nullptr)
        diskHangs.store(true);
    if (std::strcmp(how, "hand-over, the disk hung") == 0)
        endForHandOver();
    else if (std::strncmp(how, "asked twice", 11) == 0) {
        zorv::platform::EndSignals::catchFromNow();
        ::kill(::getpid(), SIGTERM);
        ::kill(::getpid(), SIGINT);
    }
    if (std::strncmp(how, "display", 7) == 0) {
        // An exit() would run what was registered to run at exit, which a display's end leaves alone.
        std::atexit([] { writeToStandardError("exit() ran\n"); });
        endAsALostDisplay();
        if (std::strcmp(how, "display then abort") == 0) {
            // A fault on another thread while the end waits for its journal's line.
            static std::atomic<bool> journalWaits{false};
            static std::optional<zorv::core::VideoDiagnostics> journal;
            journal.emplace(QString::fromLocal8Bit(folder) + QStringLiteral("/video.jsonl"), 65536,
                            std::function<void()>{}, [](const QByteArray& line) {
                                if (line.contains("end_display_lost")) {
                                    journalWaits.store(true);
                                    ::sleep(10);
                                }
                            });
            std::thread([] {
                while (!journalWaits.load())
                    ::usleep(1000);
                std::abort();
            }).detach();
        } else if (std::strcmp(how, "display on two threads") == 0) {
            // Xlib's road on one thread as Qt's road comes on another.
            static std::atomic<int> ready{0};
            std::thread([] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                endForLostDisplay();
            }).detach();
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
        }
        // As Qt's X11 platform ends when its connection broke.
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        std::exit(1);
    }
    restoreCrashHandlers(records);
    mainReturns();
    return 0;
}

QMap<QString, QString> linesOf(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QMap<QString, QString> lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            lines.insert(QString::fromLatin1(line.left(equals)), QString::fromLatin1(line.mid(equals + 1)));
    }
    return lines;
}

// The name of the function of this process that holds offset in the loaded library named
// file, and the library's path; empty when there is none.
std::pair<QString, QString> functionAt(const QString& file, quint64 offset)
{
    void* library = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return {};
    link_map* map = nullptr;
    dlinfo(library, RTLD_DI_LINKMAP, &map);
    Dl_info info{};
    const bool found = map && dladdr(reinterpret_cast<void*>(map->l_addr + offset), &info) && info.dli_sname;
    const QString path = map ? QString::fromLocal8Bit(map->l_name) : QString();
    dlclose(library);
    if (!found)
        return {{}, path};
    int status = 0;
    char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 ? readable : info.dli_sname);
    std::free(readable);
    return {name, path};
}

// The GNU build id of a file, as readelf reads it.
QString buildIdOfFile(const QString& path)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-n"), path});
    readelf.waitForFinished(20000);
    for (const QByteArray& line : readelf.readAllStandardOutput().split('\n'))
        if (line.trimmed().startsWith("Build ID:"))
            return QString::fromLatin1(line.trimmed().mid(9).trimmed());
    return {};
}

QStringList recordsIn(const QString& folder)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (isCrashRecordName(name))
            names.append(name);
    return names;
}

void touch(const QString& path, const QDateTime& time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QString recordName(int n)
{
    return QStringLiteral("{%1-0000-4000-8000-00000000ABCD}.crash.txt").arg(n, 8, 16, QLatin1Char('0'));
}

} // namespace

class CrashRecordsTest : public QObject {
    Q_OBJECT

    QString folder;

    struct Ended {
        bool finished = false;
        bool crashed = false;
        int code = 0;
        quint64 offset = 0;
        int lastWords = 0;
        QString said; // its standard error
    };

    Ended runChild(const QString& how)
    {
        QProcess child;
        const QString words = cacheRoot() + QStringLiteral("/last-words");
        QFile::remove(words);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), how, folder, words});
        Ended ended;
        ended.finished = child.waitForFinished(20000);
        ended.crashed = child.exitStatus() == QProcess::CrashExit;
        ended.code = child.exitCode();
        ended.offset = QString::fromLatin1(child.readAllStandardOutput()).section(u' ', 1).trimmed().toULongLong();
        ended.said = QString::fromUtf8(child.readAllStandardError());
        QFile said(words);
        if (said.open(QIODevice::ReadOnly))
            ended.lastWords = said.readAll().count('\n');
        return ended;
    }

    // The lines of the one record in the folder; none when there is not exactly one.
    QMap<QString, QString> theRecord() const
    {
        const QStringList records = recordsIn(folder);
        return records.size() == 1 ? linesOf(folder + u'/' + records.first()) : QMap<QString, QString>{};
    }

private Q_SLOTS:
    void init()
    {
        folder = cacheRoot() + QStringLiteral("/zorv/Diagnostics");
        QDir(folder).removeRecursively();
    }

    void aFaultInTheProgramsOwnCodeIsRecordedWithItsOffset()
    {
        const Ended ended = runChild(QStringLiteral("fault"));
        QVERIFY(ended.crashed);
        const auto lines = theRecord();
        QCOMPARE(lines.value("format"), QStringLiteral("1"));
        QCOMPARE(lines.value("version"), QStringLiteral("9.8.7"));
        QCOMPARE(lines.value("outcome") + u' ' + lines.value("exception"), QStringLiteral("exception 0x000000000000000b"));
        QCOMPARE(lines.value("module"), QStringLiteral("application"));
        const quint64 offset = lines.value("module_offset").mid(2).toULongLong(nullptr, 16);
        QVERIFY2(offset >= ended.offset && offset < ended.offset + 64,
                 qPrintable(QStringLiteral("%1 against %2").arg(offset).arg(ended.offset)));
        QCOMPARE(ended.lastWords, 1);
    }

    // Where the build links the layers as libraries of their own, a fault in one of them names
    // the library, the place in it and its build.
    void aFaultInOneOfTheProgramsLibrariesNamesIt_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QString>("function");
        QTest::newRow("base") << "base" << "zorv::base::wipe(QByteArray&)";
        QTest::newRow("platform") << "platform" << "zorv::platform::desEcbEncrypt16(";
        QTest::newRow("core") << "core" << "zorv::core::websocket::RateCount::add(";
        QTest::newRow("engine") << "engine" << "zorv::engine::PackedPicture::whole()";
        QTest::newRow("ui") << "ui" << "zorv::ui::pointInPicture(";
        QTest::newRow("app") << "app" << "zorv::ui::Lifetime::end()";
    }
    void aFaultInOneOfTheProgramsLibrariesNamesIt()
    {
        QFETCH(QString, layer);
        QFETCH(QString, function);
        const QString file = QStringLiteral("libzorv_%1.so").arg(layer);
        if (!functionAt(file, 0).second.endsWith(file))
            QSKIP("the layers are linked into this test, not loaded as libraries");
        const Ended ended = runChild(QStringLiteral("in:") + layer);
        QVERIFY(ended.crashed);
        const auto lines = theRecord();
        QCOMPARE(lines.value("outcome") + u' ' + lines.value("exception"), QStringLiteral("exception 0x000000000000000b"));
        QCOMPARE(lines.value("module"), file);
        const quint64 offset = lines.value("module_offset").mid(2).toULongLong(nullptr, 16);
        const auto [name, path] = functionAt(file, offset);
        QVERIFY2(name.startsWith(function), qPrintable(name));
        const QString buildId = buildIdOfFile(path);
        QVERIFY(!buildId.isEmpty());
        QCOMPARE(lines.value("module_build_id"), buildId);
        QCOMPARE(ended.lastWords, 1);
    }

    void eachEndLeavesItsOutcome_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("exception");
        QTest::addColumn<int>("lastWords");
        QTest::addColumn<QString>("told"); // on standard error
        const QString fault = QStringLiteral("Zorv: ends by a fault, %1; what the run left is in its record in the "
                                             "Diagnostics folder.\n");
        QTest::newRow("abort") << "abort" << "abort" << "0x0000000000000000" << 1 << fault.arg(u"SIGABRT");
        // The abort that a terminate ends in adds nothing.
        QTest::newRow("terminate") << "terminate" << "terminate" << "0x0000000000000000" << 1
                                   << "Zorv: ends, as an error was thrown that nothing caught";
        // A fault signal sent from outside names no place in the program.
        QTest::newRow("sent") << "sent" << "exception" << "0x0000000000000007" << 1 << fault.arg(u"SIGBUS");
        QTest::newRow("killed") << "killed" << "unfinished_session" << "0x0000000000000000" << 0 << QString();
        // The display went away: no fault, and a fault that follows is still told. Qt's exit
        // that follows is not told again.
        const QString lost = QStringLiteral("Zorv: ends at once with exit code 1, as its display went away");
        QTest::newRow("display lost") << "display" << "display_lost" << "0x0000000000000000" << 0 << lost;
        QTest::newRow("display lost on two threads at once")
            << "display on two threads" << "display_lost" << "0x0000000000000000" << 0 << lost;
        QTest::newRow("display lost, then an abort") << "display then abort" << "abort" << "0x0000000000000000" << 1
                                                     << lost;
        // Ends that skip the teardown say which they were.
        QTest::newRow("exit from a library") << "exit" << "exit_call" << "0x0000000000000000" << 0
                                             << "Zorv: ended by a call to exit() that was none of its own ways to end";
        QTest::newRow("the hand-over's deadline")
            << "hand-over" << "hand_over_deadline" << "0x0000000000000000" << 0
            << "Zorv: ends at once, as the setup program's hand-over deadline passed before its quit had ended.\n";
        QTest::newRow("an end signal twice") << "asked twice" << "end_signal" << "0x0000000000000002" << 0
                                             << "Zorv: asked again to end, by SIGINT: it ends at once.\n";
    }

    void eachEndLeavesItsOutcome()
    {
        QFETCH(QString, how);
        QFETCH(QString, outcome);
        QFETCH(QString, exception);
        QFETCH(int, lastWords);
        QFETCH(QString, told);
        const Ended ended = runChild(how);
        const QStringList records = recordsIn(folder);
        QCOMPARE(records.size(), 1);
        const auto lines = linesOf(folder + u'/' + records.first());
        QCOMPARE(lines.value("outcome"), outcome);
        QCOMPARE(lines.value("exception"), exception);
        QCOMPARE(lines.value("module"), QStringLiteral("other_or_unknown"));
        QCOMPARE(lines.value("module_offset"), QStringLiteral("0x0000000000000000"));
        QVERIFY(lines.value("utc_filetime").startsWith(QStringLiteral("0x")));
        QCOMPARE(ended.lastWords, lastWords);
        QVERIFY2(ended.said.contains(told), qUtf8Printable(ended.said));
        // Each end is told once, by its own words.
        QCOMPARE(ended.said.count(QStringLiteral("Zorv: ")), told.isEmpty() ? 0 : how == u"display then abort" ? 2 : 1);
        // The display's end is made before anyone's exit(), with exit code 1.
        if (how.startsWith(u"display")) {
            QVERIFY2(!ended.said.contains(QStringLiteral("exit() ran")), qUtf8Printable(ended.said));
            QCOMPARE(ended.crashed, how == u"display then abort");
            if (!ended.crashed)
                QCOMPARE(ended.code, 1);
        }
    }

    // A forced end does not wait on the disk: with its record's flush held for good (a file
    // system that hangs), the hand-over's end still ends with exit code 0 after its words, and a
    // second end signal still ends the process.
    void aHungRecordHoldsNoForcedEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("the hand-over's deadline") << "hand-over, the disk hung" << false << 0
                                                  << "Zorv: ends at once, as the setup program's hand-over deadline"
                                                  << "hand_over_deadline";
        QTest::newRow("an end signal twice") << "asked twice, the disk hung" << true << 0
                                             << "Zorv: asked again to end, by SIGINT: it ends at once.\n" << "end_signal";
        QTest::newRow("the display lost") << "display, the disk hung" << false << 1
                                          << "Zorv: ends at once with exit code 1, as its display went away"
                                          << "display_lost";
    }
    void aHungRecordHoldsNoForcedEnd()
    {
        QFETCH(QString, how);
        QFETCH(bool, crashed);
        QFETCH(int, code);
        QFETCH(QString, told);
        QFETCH(QString, outcome);
        const Ended ended = runChild(how);
        QVERIFY(ended.finished);
        QCOMPARE(ended.crashed, crashed);
        if (!crashed)
            QCOMPARE(ended.code, code);
        QVERIFY2(ended.said.contains(told), qUtf8Printable(ended.said));
        // Its words were written; only their flush waits.
        QCOMPARE(theRecord().value("outcome"), outcome);
    }

    void aCleanEndLeavesNoRecord()
    {
        const Ended ended = runChild(QStringLiteral("clean"));
        QVERIFY(!ended.crashed);
        QCOMPARE(ended.code, 0);
        QVERIFY(recordsIn(folder).isEmpty());
        QCOMPARE(ended.lastWords, 0);
        QVERIFY2(ended.said.isEmpty(), qUtf8Printable(ended.said)); // main's own return is no sudden end
    }

    // The record is made and removed in the folder it was made in, whatever lies at its path at
    // the end: a file of the record's name there is not touched.
    void theCleanEndRemovesTheRecordWhereItWasMade()
    {
        const QString moved = folder + QStringLiteral("-moved");
        const Ended ended = runChild(QStringLiteral("moved"));
        QVERIFY(!ended.crashed);
        QCOMPARE(ended.code, 0);
        QVERIFY(recordsIn(moved).isEmpty());
        const QStringList planted = recordsIn(folder);
        QCOMPARE(planted.size(), 1);
        QFile left(folder + u'/' + planted.first());
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), QByteArray("planted"));
        left.remove();
        QDir(moved).removeRecursively();
    }

    void theStartKeepsTheNineNewestOfTheLastThirtyDays()
    {
        QDir().mkpath(folder);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 12; ++i)
            touch(folder + u'/' + recordName(i), now.addDays(-i));
        pruneCrashRecords(folder, now);
        QStringList kept = recordsIn(folder);
        kept.sort();
        QStringList newest;
        for (int i = 0; i < 9; ++i)
            newest.append(recordName(i));
        newest.sort();
        QCOMPARE(kept, newest);
    }

    void oldRecordsGoAndOtherFilesStay()
    {
        QDir().mkpath(folder);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        touch(folder + u'/' + recordName(1), now.addSecs(-30 * 24 * 3600)); // exactly 30 days: young
        touch(folder + u'/' + recordName(2), now.addDays(-31));
        touch(folder + u'/' + recordName(3), now.addDays(2)); // the future counts as young
        const QStringList others{QStringLiteral("{not-a-guid}.crash.txt"), QStringLiteral("video.jsonl"),
                                 QStringLiteral("{00000001-0000-4000-8000-00000000000G}.crash.txt")};
        for (const QString& name : others)
            touch(folder + u'/' + name, now.addDays(-90));
        QDir(folder).mkdir(recordName(4));
        QFile::link(folder + u'/' + recordName(1), folder + u'/' + recordName(5));
        pruneCrashRecords(folder, now);
        QVERIFY(QFile::exists(folder + u'/' + recordName(1)));
        QVERIFY(!QFile::exists(folder + u'/' + recordName(2)));
        QVERIFY(QFile::exists(folder + u'/' + recordName(3)));
        QVERIFY(QFileInfo(folder + u'/' + recordName(4)).isDir());
        QVERIFY(QFileInfo(folder + u'/' + recordName(5)).isSymLink());
        for (const QString& name : others)
            QVERIFY2(QFile::exists(folder + u'/' + name), qPrintable(name));
    }

    void aRecordIsCutAtItsBuffer()
    {
        const std::string longHeader(5000, 'h');
        char buffer[4096];
        std::memset(buffer, '*', sizeof buffer);
        const std::size_t size =
            composeCrashRecord(buffer, sizeof buffer, longHeader.c_str(), "exception", 11, 1, "application", 2);
        QCOMPARE(size, std::size_t(4095));
        QCOMPARE(buffer[4094], 'h');
        QCOMPARE(buffer[4095], '*');

        const std::size_t whole = composeCrashRecord(buffer, sizeof buffer, "head\n", "abort", 0, 0x1234, nullptr, 99);
        QCOMPARE(QByteArray(buffer, int(whole)),
                 QByteArray("head\noutcome=abort\nexception=0x0000000000000000\nutc_filetime=0x0000000000001234\n"
                            "module=other_or_unknown\nmodule_offset=0x0000000000000000\n"));
        const std::size_t library =
            composeCrashRecord(buffer, sizeof buffer, "head\n", "exception", 11, 0x1234, "libzorv_core.so", 0x2a, "00ff");
        QCOMPARE(QByteArray(buffer, int(library)),
                 QByteArray("head\noutcome=exception\nexception=0x000000000000000b\nutc_filetime=0x0000000000001234\n"
                            "module=libzorv_core.so\nmodule_offset=0x000000000000002a\nmodule_build_id=00ff\n"));
    }

    void namesOfRecords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("record");
        QTest::newRow("upper") << "{0A1B2C3D-0000-4000-8000-00000000ABCD}.crash.txt" << true;
        QTest::newRow("lower") << "{0a1b2c3d-0000-4000-8000-00000000abcd}.crash.txt" << true;
        QTest::newRow("dashes anywhere") << "{0a1b2c3d00004000-8000---00000000abcd}.crash.txt" << true;
        QTest::newRow("no brace") << "0a1b2c3d-0000-4000-8000-00000000abcd}.crash.txtx" << false;
        QTest::newRow("short") << "{0a1b2c3d-0000-4000-8000-0000000abcd}.crash.txt" << false;
        QTest::newRow("other letter") << "{0a1b2c3d-0000-4000-8000-00000000abcg}.crash.txt" << false;
        QTest::newRow("other ending") << "{0a1b2c3d-0000-4000-8000-00000000abcd}.crash.log" << false;
    }

    void namesOfRecords()
    {
        QFETCH(QString, name);
        QFETCH(bool, record);
        QCOMPARE(isCrashRecordName(name), record);
    }

    void aLinkOnTheWayRefusesTheFolder()
    {
        QDir().mkpath(cacheRoot() + QStringLiteral("/elsewhere"));
        QDir(cacheRoot() + QStringLiteral("/zorv")).removeRecursively();
        QVERIFY(QFile::link(cacheRoot() + QStringLiteral("/elsewhere"), cacheRoot() + QStringLiteral("/zorv")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, CrashRecords{folder});
        QFile::remove(cacheRoot() + QStringLiteral("/zorv"));
    }
};

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], argv[3], argv[4]);
    QCoreApplication app(argc, argv);
    CrashRecordsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_records.moc"
