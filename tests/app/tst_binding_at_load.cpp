// test-needs: display
// Every program and library the build makes binds its symbols when it is loaded. A lazily bound
// call has the dynamic linker save the calling thread's whole vector state onto its stack the first
// time it is made; on a processor with AVX-512 that state holds what glibc's string functions just
// copied (zmm16-31 are theirs alone), a password among it, where nothing wipes it. A processor
// without AVX-512 shows no such copy of a secret, so the binding itself is checked here, and the
// saving itself is shown with a register that any x86-64 processor has.
#include "platform/bound_at_load.h"
#include "support/raw_start.h"
#include "tests/build_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>
#include <zlib.h>

namespace {

enum class Binding { AtLoad, Lazily, NothingToBind, Unreadable };

template <typename T>
bool readAt(const QByteArray& image, quint64 offset, T& into)
{
    if (offset > quint64(image.size()) || quint64(image.size()) - offset < sizeof(T))
        return false;
    std::memcpy(&into, image.constData() + offset, sizeof(T));
    return true;
}

// How a 64-bit little-endian ELF image binds: by the flags of its dynamic segment.
Binding bindingOf(const QByteArray& image)
{
    Elf64_Ehdr head {};
    if (!readAt(image, 0, head) || std::memcmp(head.e_ident, ELFMAG, SELFMAG) != 0
        || head.e_ident[EI_CLASS] != ELFCLASS64 || head.e_ident[EI_DATA] != ELFDATA2LSB
        || head.e_phentsize != sizeof(Elf64_Phdr))
        return Binding::Unreadable;
    for (quint64 index = 0; index < head.e_phnum; ++index) {
        Elf64_Phdr segment {};
        if (!readAt(image, head.e_phoff + index * sizeof(Elf64_Phdr), segment))
            return Binding::Unreadable;
        if (segment.p_type != PT_DYNAMIC)
            continue;
        for (quint64 at = 0; at + sizeof(Elf64_Dyn) <= segment.p_filesz; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry {};
            if (!readAt(image, segment.p_offset + at, entry))
                return Binding::Unreadable;
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_BIND_NOW || (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW))
                || (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW)))
                return Binding::AtLoad;
        }
        return Binding::Lazily;
    }
    return Binding::NothingToBind;
}

// A small ELF image: its header, one program header and, when asked, a dynamic segment of the
// entries given (a DT_NULL closes it).
QByteArray elfImage(bool dynamic, const QList<QPair<qint64, quint64>>& entries)
{
    Elf64_Ehdr head {};
    std::memcpy(head.e_ident, ELFMAG, SELFMAG);
    head.e_ident[EI_CLASS] = ELFCLASS64;
    head.e_ident[EI_DATA] = ELFDATA2LSB;
    head.e_ident[EI_VERSION] = EV_CURRENT;
    head.e_type = ET_DYN;
    head.e_machine = EM_X86_64;
    head.e_phoff = sizeof(Elf64_Ehdr);
    head.e_phentsize = sizeof(Elf64_Phdr);
    head.e_phnum = 1;
    Elf64_Phdr segment {};
    segment.p_type = dynamic ? PT_DYNAMIC : PT_LOAD;
    segment.p_offset = sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr);
    segment.p_filesz = (entries.size() + 1) * sizeof(Elf64_Dyn);
    QByteArray image(reinterpret_cast<const char*>(&head), sizeof head);
    image.append(reinterpret_cast<const char*>(&segment), sizeof segment);
    for (const auto& [tag, value] : entries) {
        Elf64_Dyn entry {};
        entry.d_tag = tag;
        entry.d_un.d_val = value;
        image.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    const Elf64_Dyn end {};
    image.append(reinterpret_cast<const char*>(&end), sizeof end);
    return image;
}

// Sixteen bytes that stand for a secret a string function has just moved through a register.
alignas(16) const unsigned char planted[16] = {0x5a, 0x6f, 0x72, 0x76, 0x21, 0x9c, 0x3e, 0x71,
                                              0xe2, 0x08, 0xd5, 0x47, 0xb1, 0x2c, 0x66, 0xfa};

// Puts the planted bytes in xmm15, which nothing on the way uses, makes zlib's first call of
// deflateInit_ (whose own calls, malloc among them, go through its PLT: the system links zlib to
// bind lazily) and looks for the bytes in the 64 KiB of stack below this frame, where the dynamic
// linker's resolver saved the vector state if it ran. 1: found there, 0: not, 2: no zlib.
[[gnu::noinline]] int lazyCallLeavesTheVectorState()
{
    void* zlib = ::dlopen("libz.so.1", RTLD_LAZY | RTLD_LOCAL);
    auto* init = zlib ? reinterpret_cast<int (*)(z_streamp, int, const char*, int)>(::dlsym(zlib, "deflateInit_"))
                      : nullptr;
    if (init == nullptr)
        return 2;
    static z_stream stream;
    asm volatile("movdqu %0, %%xmm15" : : "m"(planted) : "xmm15");
    init(&stream, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, sizeof stream);
    const volatile unsigned char* top;
    asm volatile("mov %%rsp, %0" : "=r"(top));
    constexpr std::size_t below = 64 * 1024;
    const volatile unsigned char* from = top - below;
    for (std::size_t at = 0; at + sizeof planted <= below; ++at) {
        std::size_t same = 0;
        while (same < sizeof planted && from[at + same] == planted[same])
            ++same;
        if (same == sizeof planted)
            return 1;
    }
    return 0;
}

// The test started again as the child of a case below: it makes the call, started as the
// variable's value says, and ends with what it found, before any of the test runs.
[[gnu::constructor]] void lazyCallChild(int, char** argv, char** environment)
{
    const char* role = std::getenv("ZORV_LAZY_CALL");
    if (role == nullptr)
        return;
    if (std::strncmp(role, "as the program starts", std::strlen("as the program starts")) == 0)
        zorv::platform::startBoundAtLoad(argv, environment);
    ::_exit(lazyCallLeavesTheVectorState());
}

} // namespace

Q_DECLARE_METATYPE(Binding)
Q_DECLARE_METATYPE(zorv::platform::LazyBinding::Cause)

class BindingAtLoadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBindingIsReadFromTheDynamicSegment_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<Binding>("binding");
        const QPair<qint64, quint64> needed{DT_NEEDED, 1};
        QTest::newRow("flags: bind now") << elfImage(true, {needed, {DT_FLAGS, DF_BIND_NOW}}) << Binding::AtLoad;
        QTest::newRow("flags_1: now") << elfImage(true, {needed, {DT_FLAGS_1, DF_1_NOW | DF_1_PIE}}) << Binding::AtLoad;
        QTest::newRow("the old bind-now entry") << elfImage(true, {{DT_BIND_NOW, 0}}) << Binding::AtLoad;
        QTest::newRow("as a lazy PIE links") << elfImage(true, {needed, {DT_FLAGS_1, DF_1_PIE}}) << Binding::Lazily;
        QTest::newRow("other flags only") << elfImage(true, {{DT_FLAGS, DF_TEXTREL}}) << Binding::Lazily;
        QTest::newRow("a now flag past the segment's end")
            << elfImage(true, {needed, {DT_NULL, 0}, {DT_FLAGS, DF_BIND_NOW}}) << Binding::Lazily;
        QTest::newRow("statically linked") << elfImage(false, {}) << Binding::NothingToBind;
        QTest::newRow("cut inside its dynamic segment") << elfImage(true, {needed, {DT_FLAGS, DF_BIND_NOW}}).left(150)
                                                        << Binding::Unreadable;
        QTest::newRow("a script") << QByteArray("#!/bin/sh\nexit 0\n") << Binding::Unreadable;
    }

    void theBindingIsReadFromTheDynamicSegment()
    {
        QFETCH(QByteArray, image);
        QFETCH(Binding, binding);
        QCOMPARE(bindingOf(image), binding);
    }

    void everyProgramAndLibraryOfTheBuildBindsAtLoad()
    {
        QFile list(zorv::test::madeBinariesList());
        QVERIFY2(list.open(QIODevice::ReadOnly), qPrintable(list.fileName()));
        QStringList made;
        for (const QByteArray& line : list.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                made << QFileInfo(QString::fromLocal8Bit(line.trimmed())).canonicalFilePath();
        // The list is the build's: the program, its setup program and this test among it.
        for (const QString& program : {zorv::test::programPath(), zorv::test::setupProgramPath(),
                                       QCoreApplication::applicationFilePath()})
            QVERIFY2(made.contains(QFileInfo(program).canonicalFilePath()), qPrintable(program));
        QStringList lazy;
        for (const QString& path : made) {
            // A target this build did not make (its canonical path is then empty) binds nothing.
            if (path.isEmpty())
                continue;
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const Binding binding = bindingOf(file.readAll());
            QVERIFY2(binding != Binding::Unreadable, qPrintable(path));
            if (binding == Binding::Lazily)
                lazy << path;
        }
        QVERIFY2(lazy.isEmpty(), qPrintable(QStringLiteral("bound lazily: ") + lazy.join(u' ')));
    }

    // How the start reads its environment and the processor's answer: as the dynamic loader reads
    // LD_BIND_NOW (every entry in order, the last one deciding; not empty: bound at load), and
    // with the tests' words, one of which, on a processor that needs the second start, turns it
    // off only as a cause that is said.
    void theStartIsChosenAsTheLoaderReadsItsEnvironment_data()
    {
        using Cause = zorv::platform::LazyBinding::Cause;
        QTest::addColumn<QList<QByteArray>>("environment");
        QTest::addColumn<bool>("stringFunctionsUseEvex");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<bool>("again");
        QTest::addColumn<Cause>("cause");
        const QByteArray home = "HOME=/home/someone";
        QTest::newRow("a processor that needs it") << QList<QByteArray>{home} << true << false << true << Cause::none;
        QTest::newRow("one that does not") << QList<QByteArray>{home} << false << false << false << Cause::none;
        QTest::newRow("bound by its parent") << QList<QByteArray>{"LD_BIND_NOW=1", home} << true << true << false
                                             << Cause::none;
        QTest::newRow("LD_BIND_NOW empty") << QList<QByteArray>{"LD_BIND_NOW="} << true << false << true << Cause::none;
        QTest::newRow("LD_BIND_NOW without a value's sign") << QList<QByteArray>{"LD_BIND_NOW"} << true << false
                                                            << true << Cause::none;
        QTest::newRow("LD_BIND_NOW given and then emptied")
            << QList<QByteArray>{"LD_BIND_NOW=1", home, "LD_BIND_NOW="} << true << false << true << Cause::none;
        QTest::newRow("LD_BIND_NOW emptied and then given")
            << QList<QByteArray>{"LD_BIND_NOW=", home, "LD_BIND_NOW=yes"} << true << true << false << Cause::none;
        QTest::newRow("the avx512 word on a processor that does not")
            << QList<QByteArray>{"ZORV_TEST_PROCESSOR=avx512"} << false << false << true << Cause::none;
        QTest::newRow("the plain word on a processor that needs it")
            << QList<QByteArray>{"ZORV_TEST_PROCESSOR=plain"} << true << false << false
            << Cause::processorTakenForPlain;
        QTest::newRow("the plain word on one that does not")
            << QList<QByteArray>{"ZORV_TEST_PROCESSOR=plain"} << false << false << false << Cause::none;
        QTest::newRow("the plain word, bound by its parent")
            << QList<QByteArray>{"ZORV_TEST_PROCESSOR=plain", "LD_BIND_NOW=1"} << true << true << false << Cause::none;
        QTest::newRow("another word") << QList<QByteArray>{"ZORV_TEST_PROCESSOR=none"} << true << false << true
                                      << Cause::none;
    }

    void theStartIsChosenAsTheLoaderReadsItsEnvironment()
    {
        using Cause = zorv::platform::LazyBinding::Cause;
        QFETCH(QList<QByteArray>, environment);
        QFETCH(bool, stringFunctionsUseEvex);
        QFETCH(bool, bound);
        QFETCH(bool, again);
        QFETCH(Cause, cause);
        std::vector<char*> entries;
        for (QByteArray& entry : environment)
            entries.push_back(entry.data());
        entries.push_back(nullptr);
        const auto choice = zorv::platform::chooseStart(entries.data(), stringFunctionsUseEvex);
        QCOMPARE(choice.bound, bound);
        QCOMPARE(choice.again, again);
        QCOMPARE(choice.cause, cause);
        // Said as every cause is.
        const std::string said = zorv::platform::LazyBinding{choice.cause, 0}.sentence();
        QCOMPARE(said.starts_with("binds its libraries' symbols lazily, so "), cause != Cause::none);
        if (cause == Cause::processorTakenForPlain)
            QVERIFY2(said.find("ZORV_TEST_PROCESSOR=plain") != std::string::npos, said.c_str());
    }

    // What the binding decides, shown: a lazily bound call leaves the vector state on the stack,
    // and no call does in a process started as the program starts itself.
    void aLazilyBoundCallLeavesTheVectorStateOnTheStack_data()
    {
        QTest::addColumn<QString>("started");
        QTest::addColumn<QString>("processor");
        QTest::addColumn<QList<QByteArray>>("given");
        QTest::addColumn<int>("found");
        QTest::newRow("lazily, as the system links zlib") << QStringLiteral("lazily") << QString()
                                                          << QList<QByteArray>() << 1;
        // Taken for a processor whose string functions use zmm16-31, whatever runs the test.
        QTest::newRow("as the program starts") << QStringLiteral("as the program starts") << QStringLiteral("avx512")
                                               << QList<QByteArray>() << 0;
        // Where the string functions leave nothing there, the program starts once, as it is.
        QTest::newRow("as the program starts on a processor without AVX-512")
            << QStringLiteral("as the program starts on a processor without AVX-512") << QStringLiteral("plain")
            << QList<QByteArray>() << 1;
        // The loader takes the last LD_BIND_NOW, which binds lazily.
        QTest::newRow("as the program starts, LD_BIND_NOW given and then emptied")
            << QStringLiteral("as the program starts") << QStringLiteral("avx512")
            << QList<QByteArray>{"LD_BIND_NOW=1", "LD_BIND_NOW="} << 0;
    }

    void aLazilyBoundCallLeavesTheVectorStateOnTheStack()
    {
        QFETCH(QString, started);
        QFETCH(QString, processor);
        QFETCH(QList<QByteArray>, given);
        QFETCH(int, found);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_BIND_NOW"));
        environment.remove(QStringLiteral("ZORV_TEST_PROCESSOR"));
        if (!processor.isEmpty())
            environment.insert(QStringLiteral("ZORV_TEST_PROCESSOR"), processor);
        environment.insert(QStringLiteral("ZORV_LAZY_CALL"), started);
        QTemporaryDir folder;
        const QString output = folder.filePath(QStringLiteral("output"));
        RawStart child({QFile::encodeName(QCoreApplication::applicationFilePath())}, environment,
                       {.alsoInEnvironment = given}, output);
        QVERIFY(child.started());
        const std::optional<int> code = child.waitForEnd(30000);
        QFile said(output);
        QVERIFY2(code.has_value(), "the child did not end");
        QVERIFY2(*code == found, said.open(QIODevice::ReadOnly) ? said.readAll().constData() : "");
    }

    // The system's own libraries are linked to bind lazily, many of them (the C++ runtime, X11,
    // GStreamer, Mesa): on a processor whose string functions use zmm16-31 (the test takes this
    // one for such) the program starts itself again bound at load before anything of it runs,
    // which the environment its process was started with tells.
    void theProgramRunsWithEveryLibraryBoundAtLoad()
    {
        QProcess program;
        QProcessEnvironment taken = QProcessEnvironment::systemEnvironment();
        taken.remove(QStringLiteral("LD_BIND_NOW"));
        taken.insert(QStringLiteral("ZORV_TEST_PROCESSOR"), QStringLiteral("avx512"));
        program.setProcessEnvironment(taken);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(zorv::test::programPath(), {});
        QVERIFY(program.waitForStarted());
        const QString environ = QStringLiteral("/proc/%1/environ").arg(program.processId());
        const auto startedWith = [&environ] {
            QFile file(environ);
            return file.open(QIODevice::ReadOnly) ? file.readAll().split('\0') : QList<QByteArray>();
        };
        const bool bound = QTest::qWaitFor([&] {
            return program.state() != QProcess::Running || startedWith().contains("LD_BIND_NOW=1");
        }, 20000);
        const bool running = program.state() == QProcess::Running;
        program.terminate();
        program.waitForFinished(20000);
        QVERIFY2(running, "the program ended before it was seen bound");
        QVERIFY(bound);
    }
};

QTEST_GUILESS_MAIN(BindingAtLoadTest)
#include "tst_binding_at_load.moc"
