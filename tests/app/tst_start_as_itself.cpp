// test-needs: display user
// The program as itself however it is started: it starts itself again bound at load only where
// the processor needs it (the tests' word takes the processor for either kind) and the loader, as
// it reads LD_BIND_NOW, would bind lazily, only as the file the kernel started, and keeps its
// name, its arguments and its file doing so, a name a parent's word gives it none; through the
// dynamic loader and under valgrind it runs as it does when started directly.
#include "platform/evex_processor.h"
#include "support/program_rig.h"
#include "support/raw_start.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr char loader[] = "/lib64/ld-linux-x86-64.so.2";
constexpr char lazySaid[] = "binds its libraries' symbols lazily";
constexpr char packageOk[] = "ZORV_PACKAGE_OK";
// A link to the program of a name longer than the kernel keeps (15 bytes: "zorv-console-of").
constexpr char longLink[] = "zorv-console-of-the-wall";
// In a row's command: the path of that link.
constexpr char theLink[] = "@link";

QByteArray programFile() { return QFile::encodeName(zorv::test::programPath()); }

// The environment of a rig's start with the tests' word for the processor (none: the
// processor's own answer).
QProcessEnvironment withProcessorTakenAs(QProcessEnvironment environment, const QString& processor)
{
    environment.remove(QStringLiteral("LD_BIND_NOW"));
    environment.remove(QStringLiteral("ZORV_TEST_PROCESSOR"));
    if (!processor.isEmpty())
        environment.insert(QStringLiteral("ZORV_TEST_PROCESSOR"), processor);
    return environment;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The entries of an environment of that name.
QList<QByteArray> entriesOf(const QList<QByteArray>& environment, const QByteArray& name)
{
    QList<QByteArray> found;
    for (const QByteArray& entry : environment)
        if (entry.startsWith(QByteArray(name + '=')))
            found << entry;
    return found;
}

} // namespace

class StartAsItselfTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The package self test, which ends by itself, started in every way, followed with ptrace.
    void theSecondStartIsMadeOnlyWhereItIsNeededAndCanBe_data()
    {
        QTest::addColumn<QList<QByteArray>>("command");
        QTest::addColumn<QString>("processor");
        QTest::addColumn<int>("programStarts");
        QTest::addColumn<int>("loaderStarts");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("saysLazily");
        // Entries of the environment after the rig's, as a parent may give them.
        QTest::addColumn<QList<QByteArray>>("given");
        const QByteArray program = programFile();
        const QList<QByteArray> selfTest{program, "--check-package"};
        // The tests' word for a processor without AVX-512 turns the second start off where this
        // one needs it, and says so.
        const bool plainSays = zorv::platform::stringFunctionsUseEvexRegisters();
        QTest::newRow("a processor that needs it")
            << selfTest << QStringLiteral("avx512") << 2 << 0 << QByteArray("zorv") << false << QList<QByteArray>();
        QTest::newRow("a processor that does not")
            << selfTest << QStringLiteral("plain") << 1 << 0 << QByteArray("zorv") << plainSays << QList<QByteArray>();
        // Started again there, the loader would run its first argument as a program.
        QTest::newRow("through the loader, a processor that needs it")
            << QList<QByteArray>{loader, program, "/usr/bin/id", "--check-package"} << QStringLiteral("avx512") << 0
            << 1 << QByteArray() << true << QList<QByteArray>();
        QTest::newRow("through the loader, a processor that does not")
            << QList<QByteArray>{loader, program, "/usr/bin/id", "--check-package"} << QStringLiteral("plain") << 0
            << 1 << QByteArray() << plainSays << QList<QByteArray>();
        // Valgrind shows its guest a processor without AVX-512, whatever runs it; a start of the
        // program's file from its guest would be one outside valgrind.
        QTest::newRow("under valgrind")
            << QList<QByteArray>{"/usr/bin/valgrind", "--tool=none", "-q", program, "--check-package"} << QString()
            << 0 << 0 << QByteArray() << false << QList<QByteArray>();
        // The dynamic loader reads every LD_BIND_NOW in order: the last one decides.
        QTest::newRow("LD_BIND_NOW given and then emptied")
            << selfTest << QStringLiteral("avx512") << 2 << 0 << QByteArray("zorv") << false
            << QList<QByteArray>{"LD_BIND_NOW=1", "LD_BIND_NOW="};
        QTest::newRow("LD_BIND_NOW emptied and then given")
            << selfTest << QStringLiteral("avx512") << 1 << 0 << QByteArray("zorv") << false
            << QList<QByteArray>{"LD_BIND_NOW=", "LD_BIND_NOW=1"};
        // The kernel's name for a start by a link, cut as the kernel cuts it, is the name kept.
        QTest::newRow("through a link of a long name")
            << QList<QByteArray>{theLink, "--check-package"} << QStringLiteral("avx512") << 2 << 0
            << QByteArray(longLink).left(15) << false << QList<QByteArray>();
        // A parent's word names the program nothing: not without the process's id and a link's
        // path, nor with them where the program was not started through a descriptor.
        QTest::newRow("a parent's word for its name")
            << selfTest << QStringLiteral("avx512") << 1 << 0 << QByteArray("zorv") << false
            << QList<QByteArray>{"LD_BIND_NOW=1", "ZORV_STARTED_BOUND=sshd"};
        QTest::newRow("a parent's word for its name, with its id and a link's path")
            << QList<QByteArray>{"/bin/sh", "-c",
                                 "export LD_BIND_NOW=1 ZORV_STARTED_BOUND=$$/zorv-console-of/$1; exec \"$0\" "
                                 "--check-package",
                                 program, theLink}
            << QStringLiteral("avx512") << 1 << 0 << QByteArray("zorv") << false << QList<QByteArray>();
    }

    void theSecondStartIsMadeOnlyWhereItIsNeededAndCanBe()
    {
        QFETCH(QList<QByteArray>, command);
        QFETCH(QString, processor);
        QFETCH(int, programStarts);
        QFETCH(int, loaderStarts);
        QFETCH(QByteArray, name);
        QFETCH(bool, saysLazily);
        QFETCH(QList<QByteArray>, given);
        const ProgramRig rig;
        QTemporaryDir folder;
        const QString link = folder.filePath(QString::fromLatin1(longLink));
        QVERIFY(QFile::link(zorv::test::programPath(), link));
        std::replace(command.begin(), command.end(), QByteArray(theLink), QFile::encodeName(link));
        if (!QFileInfo::exists(QFile::decodeName(command.first())))
            QSKIP(qPrintable(QFile::decodeName(command.first()) + QStringLiteral(" is not installed")));
        const QString output = folder.filePath(QStringLiteral("output"));
        RawStart start(command, withProcessorTakenAs(rig.environment, processor),
                       {.traced = true, .alsoInEnvironment = given}, output);
        QVERIFY(start.started());
        const std::optional<int> code = start.waitForEnd(50000);
        const QByteArray said = readAll(output);
        QVERIFY2(code.has_value(), said.constData());
        // As a direct start ends: the self test passed, its arguments reached its main.
        QVERIFY2(*code == 0 && said.contains(packageOk), said.constData());
        QVERIFY2(!said.contains("uid="), said.constData());
        QCOMPARE(start.startsOf(zorv::test::programPath()), programStarts);
        QCOMPARE(start.startsOf(QString::fromLatin1(loader)), loaderStarts);
        if (!name.isEmpty())
            QCOMPARE(start.nameAtTheEnd(), name);
        QCOMPARE(said.contains(lazySaid), saysLazily);
        QCOMPARE(said.count(lazySaid), saysLazily ? 1 : 0);
    }

    // The window's program as ps, pkill, a system monitor and a core's name see it, and its
    // arguments byte for byte (odd bytes, an empty one).
    void theRunningProgramKeepsItsNameArgumentsAndFile_data()
    {
        QTest::addColumn<QString>("processor");
        QTest::addColumn<bool>("startedAgain");
        QTest::addColumn<QList<QByteArray>>("given");
        QTest::newRow("started again") << QStringLiteral("avx512") << true << QList<QByteArray>();
        QTest::newRow("started once") << QStringLiteral("plain") << false << QList<QByteArray>();
        // The second start's environment holds its own LD_BIND_NOW only, none the loader would
        // read over it.
        QTest::newRow("started again, LD_BIND_NOW given and then emptied")
            << QStringLiteral("avx512") << true << QList<QByteArray>{"LD_BIND_NOW=1", "LD_BIND_NOW="};
    }

    void theRunningProgramKeepsItsNameArgumentsAndFile()
    {
        QFETCH(QString, processor);
        QFETCH(bool, startedAgain);
        QFETCH(QList<QByteArray>, given);
        const ProgramRig rig;
        QTemporaryDir folder;
        const QList<QByteArray> arguments{programFile(), "", "\xff\xfe odd", "two  spaced words"};
        RawStart start(arguments, withProcessorTakenAs(rig.environment, processor), {.alsoInEnvironment = given},
                       folder.filePath(QStringLiteral("output")));
        QVERIFY(start.started());
        const QString proc = QStringLiteral("/proc/%1/").arg(start.pid());
        const std::optional<QString> window = ProgramRig::waitForWindow(start.pid());
        const QByteArray name = readAll(proc + QStringLiteral("comm"));
        const QByteArray commandLine = readAll(proc + QStringLiteral("cmdline"));
        const QString file = QFile::symLinkTarget(proc + QStringLiteral("exe"));
        const QList<QByteArray> environment = readAll(proc + QStringLiteral("environ")).split('\0');
        ::kill(start.pid(), SIGTERM);
        const std::optional<int> code = start.waitForEnd(20000);
        QVERIFY2(window, readAll(folder.filePath(QStringLiteral("output"))).constData());
        QCOMPARE(name, QByteArray("zorv\n"));
        QCOMPARE(commandLine, arguments.join('\0') + '\0');
        QCOMPARE(file, QFileInfo(zorv::test::programPath()).canonicalFilePath());
        QCOMPARE(entriesOf(environment, "LD_BIND_NOW"),
                 startedAgain ? QList<QByteArray>{"LD_BIND_NOW=1"} : QList<QByteArray>());
        QCOMPARE(entriesOf(environment, "ZORV_STARTED_BOUND").size(), startedAgain ? 1 : 0);
        QCOMPARE(code, std::optional<int>(0));
    }

    // An argument list the kernel takes once but not with the second start's two variables
    // beside it: the program goes on as it was started, bound lazily, and says why.
    void anArgumentListAtTheLimitLeavesItBoundLazily()
    {
        const ProgramRig rig;
        QTemporaryDir folder;
        const QString output = folder.filePath(QStringLiteral("output"));
        const QProcessEnvironment environment = withProcessorTakenAs(rig.environment, QStringLiteral("avx512"));
        // The program's self test with arguments of size bytes more after it (each below the
        // kernel's 128 KiB for one).
        const auto padded = [](qsizetype size) {
            QList<QByteArray> arguments{programFile(), "--check-package"};
            for (; size > 0; size -= 100000)
                arguments << QByteArray(std::min<qsizetype>(size, 100000), 'x');
            return arguments;
        };
        // The most the kernel starts it with, found by halving between none and more than it
        // ever takes (three quarters of the 8 MiB stack's limit).
        qsizetype fits = 0;
        qsizetype refused = 8 * 1024 * 1024;
        while (refused - fits > 1) {
            const qsizetype middle = (fits + refused) / 2;
            const bool started = RawStart(padded(middle), environment, {.traced = true}, output).waitForItsStart(10000);
            (started ? fits : refused) = middle;
        }
        RawStart start(padded(fits), environment, {.traced = true}, output);
        const std::optional<int> code = start.waitForEnd(50000);
        const QByteArray said = readAll(output);
        QVERIFY2(code == std::optional<int>(0) && said.contains(packageOk), said.constData());
        QCOMPARE(start.startsOf(zorv::test::programPath()), 1);
        QCOMPARE(said.count(lazySaid), 1);
        QVERIFY2(said.contains(std::strerror(E2BIG)), said.constData());
    }

    // Where the second start is needed and cannot be made, or is turned off, the program goes on
    // and says why once, on stderr and in its journal (the cause by its number).
    void whereItBindsLazilyItSaysWhyOnce_data()
    {
        QTest::addColumn<QList<QByteArray>>("command");
        QTest::addColumn<QString>("processor");
        QTest::addColumn<bool>("bindsLazily");
        QTest::addColumn<QByteArray>("why");
        QTest::addColumn<int>("cause");
        QTest::newRow("through the loader") << QList<QByteArray>{loader, programFile()} << QStringLiteral("avx512")
                                            << true << QByteArray("started through another program") << 1;
        // A word any user may set: where this processor needs the second start, it says so.
        QTest::newRow("the tests' word for a processor without AVX-512")
            << QList<QByteArray>{programFile()} << QStringLiteral("plain")
            << zorv::platform::stringFunctionsUseEvexRegisters() << QByteArray("ZORV_TEST_PROCESSOR=plain") << 4;
    }

    void whereItBindsLazilyItSaysWhyOnce()
    {
        QFETCH(QList<QByteArray>, command);
        QFETCH(QString, processor);
        QFETCH(bool, bindsLazily);
        QFETCH(QByteArray, why);
        QFETCH(int, cause);
        const ProgramRig rig;
        QTemporaryDir folder;
        const QString output = folder.filePath(QStringLiteral("output"));
        RawStart start(command, withProcessorTakenAs(rig.environment, processor), {}, output);
        QVERIFY(start.started());
        const std::optional<QString> window = ProgramRig::waitForWindow(start.pid());
        ::kill(start.pid(), SIGTERM);
        const std::optional<int> code = start.waitForEnd(20000);
        const QByteArray said = readAll(output);
        QVERIFY2(window, said.constData());
        QCOMPARE(code, std::optional<int>(0));
        QCOMPARE(said.count(lazySaid), bindsLazily ? 1 : 0);
        QCOMPARE(said.contains(why), bindsLazily);
        QList<QByteArray> told;
        for (const QByteArray& line : readAll(rig.diagnostics() + QStringLiteral("/video.jsonl")).split('\n'))
            if (line.contains("\"event\":\"bound_lazily\""))
                told << line;
        QCOMPARE(told.size(), bindsLazily ? 1 : 0);
        if (bindsLazily)
            QVERIFY2(told.first().contains(QByteArray("\"cause\":" + QByteArray::number(cause))),
                     told.first().constData());
    }
};

QTEST_GUILESS_MAIN(StartAsItselfTest)
#include "tst_start_as_itself.moc"
