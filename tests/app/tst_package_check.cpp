// test-needs: display
// The package self test of the real program, and its health report to the program that asked
// for it through a shared block: the id's form, the block's magic, family name and executable,
// one claim only, ready set, and the release awaited.
#include "app/package_check.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The asking program's side: the block made with the magic, the family name and the path.
class HealthBlock {
public:
    // A block of fewer bytes holds the magic and as much of the rest as fits.
    HealthBlock(const QString& id, const QString& path, const QString& family = {},
                qsizetype bytes = zorv::ui::healthBlockBytes)
        : name(zorv::ui::healthBlockName(id).toUtf8())
    {
        const int descriptor = ::shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (descriptor < 0 || ::ftruncate(descriptor, bytes) != 0)
            return;
        block = static_cast<unsigned char*>(
            ::mmap(nullptr, size_t(zorv::ui::healthBlockBytes), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0));
        ::close(descriptor);
        const quint32 magic = zorv::ui::healthMagic;
        std::memcpy(block, &magic, 4);
        std::memcpy(block + 16, family.utf16(), size_t(family.size()) * 2);
        if (bytes >= 272 + 2 * path.size())
            std::memcpy(block + 272, path.utf16(), size_t(path.size()) * 2);
    }
    ~HealthBlock()
    {
        if (block)
            ::munmap(block, size_t(zorv::ui::healthBlockBytes));
        ::shm_unlink(name.constData());
    }
    std::atomic<quint32>& word(qsizetype at) { return *reinterpret_cast<std::atomic<quint32>*>(block + at); }
    bool made() const { return block != nullptr; }

private:
    QByteArray name;
    unsigned char* block = nullptr;
};

QString newId() { return QUuid::createUuid().toString(QUuid::WithBraces); }

} // namespace

class PackageCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theProgramChecksItselfAndReports()
    {
        const QString program = QFileInfo(zorv::test::programPath()).absoluteFilePath();
        QProcess alone;
        alone.start(program, {u"--check-package"_qs});
        QVERIFY(alone.waitForFinished(30000));
        QCOMPARE(alone.exitCode(), 0);
        QCOMPARE(alone.readAllStandardOutput(),
                 QByteArray("ZORV_PACKAGE_OK: xcb platform, bundled QML, controls, SVG and OpenSSL TLS loaded.\n"));

        const QString id = newId();
        HealthBlock block(id, program);
        QVERIFY(block.made());
        QProcess reporting;
        reporting.start(program, {u"--check-package"_qs, u"--health-check"_qs, id});
        QTRY_COMPARE_WITH_TIMEOUT(block.word(65808).load(), 1u, 30000);
        QCOMPARE(block.word(4).load(), quint32(reporting.processId()));
        QCOMPARE(block.word(8).load(), 0u);
        QCOMPARE(block.word(12).load(), 1u);
        block.word(65812).store(1);
        QVERIFY(reporting.waitForFinished(10000));
        QCOMPARE(reporting.exitCode(), 0);

        // Asked with an id of another form, it reports nothing and ends with 2.
        QProcess refused;
        refused.start(program, {u"--check-package"_qs, u"--health-check"_qs, id.mid(1, 36)});
        QVERIFY(refused.waitForFinished(30000));
        QCOMPARE(refused.exitCode(), 2);
    }

    // What the shell that starts the check has set changes nothing: the copy is checked as it
    // was shipped.
    void theSelfTestIgnoresTheShellsEnvironment_data()
    {
        QTest::addColumn<QStringList>("set");
        QTest::newRow("another platform") << QStringList{u"QT_QPA_PLATFORM=offscreen"_qs};
        QTest::newRow("in other letter case") << QStringList{u"qt_qpa_platform=offscreen"_qs, u"Qt_Qpa_Platform=offscreen"_qs};
        QTest::newRow("a QML import path to a module of the same name")
            << QStringList{u"QML_IMPORT_PATH=@"_qs, u"QML2_IMPORT_PATH=@"_qs};
        QTest::newRow("a scene graph, the QML engine and the program's own switches")
            << QStringList{u"QSG_RHI_BACKEND=vulkan"_qs, u"QV4_FORCE_INTERPRETER=1"_qs, u"ZORV_TEST=1"_qs,
                           u"QML_DISABLE_DISK_CACHE=0"_qs};
    }
    void theSelfTestIgnoresTheShellsEnvironment()
    {
        QFETCH(QStringList, set);
        // A folder holding a module "Zorv" whose Main does not load.
        QTemporaryDir imports;
        QVERIFY(QDir().mkpath(imports.filePath(u"Zorv"_qs)));
        QFile qmldir(imports.filePath(u"Zorv/qmldir"_qs));
        QVERIFY(qmldir.open(QIODevice::WriteOnly));
        qmldir.write("module Zorv\nMain 1.0 Main.qml\n");
        qmldir.close();
        QFile main(imports.filePath(u"Zorv/Main.qml"_qs));
        QVERIFY(main.open(QIODevice::WriteOnly));
        main.write("import QtQuick\nNotAType {}\n");
        main.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& line : set) {
            const qsizetype equals = line.indexOf(u'=');
            environment.insert(line.first(equals), line.sliced(equals + 1).replace(u"@"_qs, imports.path()));
        }
        QProcess check;
        check.setProcessEnvironment(environment);
        check.start(QFileInfo(zorv::test::programPath()).absoluteFilePath(), {u"--check-package"_qs});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
        QCOMPARE(check.readAllStandardOutput(),
                 QByteArray("ZORV_PACKAGE_OK: xcb platform, bundled QML, controls, SVG and OpenSSL TLS loaded.\n"));
    }

    void aReportGoesOnlyToTheBlockMadeForThisCopy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("released");
        QTest::newRow("as asked") << "" << true;
        QTest::newRow("the path in other letter case") << "case" << true;
        QTest::newRow("another path") << "path" << false;
        QTest::newRow("a family name") << "family" << false;
        QTest::newRow("claimed by another copy") << "claimed" << false;
        QTest::newRow("never released") << "unreleased" << false;
        QTest::newRow("no block") << "none" << false;
        QTest::newRow("a block one page long") << "short" << false;
        QTest::newRow("a block short of its ready and release words") << "wordless" << false;
        QTest::newRow("an id without braces") << "id" << false;
        QTest::newRow("an id with a character not hexadecimal") << "letter" << false;
    }
    void aReportGoesOnlyToTheBlockMadeForThisCopy()
    {
        QFETCH(QString, how);
        QFETCH(bool, released);
        const QString self = u"/opt/zorv/zorv"_qs;
        QString id = newId();
        std::unique_ptr<HealthBlock> block;
        if (how != u"none")
            block = std::make_unique<HealthBlock>(id, how == u"case" ? self.toUpper() : how == u"path" ? u"/opt/other"_qs : self,
                                                  how == u"family" ? u"Zorv.Devozid_x"_qs : QString(),
                                                  how == u"short"      ? 4096
                                                  : how == u"wordless" ? zorv::ui::healthBlockBytes - 8
                                                                       : zorv::ui::healthBlockBytes);
        if (how == u"claimed")
            block->word(12).store(1);
        if (how == u"id")
            id = id.mid(1, 36);
        if (how == u"letter")
            id[5] = u'g';
        if (block && how != u"unreleased" && how != u"short" && how != u"wordless")
            block->word(65812).store(1);
        QCOMPARE(zorv::ui::reportHealth(id, 1, self, 300), released);
        if (block && (how == u"" || how == u"case" || how == u"unreleased"))
            QCOMPARE(block->word(8).load(), 1u);
    }
};

QTEST_GUILESS_MAIN(PackageCheckTest)
#include "tst_package_check.moc"
