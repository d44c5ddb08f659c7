// test-needs: keyring display
// A copy made by `make package`'s tarball and installed by its zorv-setup into a throwaway home
// runs; an update by zorv-setup asks it to close, it agrees and ends, the files are swapped and
// the new program comes up again by way of "--after-update".
#include "support/program_rig.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>


namespace {

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class InstalledUpdateTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString setupTarball;

    int run(const ProgramRig& rig, const QString& program, const QStringList& arguments, QByteArray* said = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(rig.environment);
        process.start(program, arguments);
        if (!process.waitForFinished(50000))
            return -1;
        if (said)
            *said = process.readAllStandardError();
        return process.exitCode();
    }

    QString installed;

private Q_SLOTS:
    // A copy the setup program started is no child of the test: it is ended here when a step failed.
    void cleanup() { ProgramRig::killRunningFile(installed); }

    void initTestCase()
    {
        QProcess make;
        make.start(zorv::test::sourcePath(u"/tools/make-package"), {QStringLiteral(ZORV_BUILD_DIR), work.filePath(u"out"_qs)});
        QVERIFY(make.waitForFinished(50000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
        const QStringList made = QDir(work.filePath(u"out"_qs)).entryList({u"*-setup.tar.gz"_qs});
        QCOMPARE(made.size(), 1);
        setupTarball = work.filePath(u"out/"_qs + made.first());
    }

    void anInstalledCopyIsUpdatedWhenItAgrees()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        // The setup program comes out of the tarball it installs.
        QProcess tar;
        tar.start(u"tar"_qs, {u"-xzf"_qs, setupTarball, u"-C"_qs, work.path(), u"./zorv-setup"_qs});
        QVERIFY(tar.waitForFinished(20000) && tar.exitCode() == 0);
        const QString setup = work.filePath(u"zorv-setup"_qs);
        const QString folder = rig.home() + u"/.local/share/zorv"_qs;
        QByteArray said;
        QCOMPARE(run(rig, setup, {u"--dir"_qs, folder, setupTarball}, &said), 0);
        QCOMPARE(read(folder + u"/zorv-devozid.installed"_qs), QByteArray("setup\n"));
        QVERIFY(QFileInfo(folder + u"/zorv-setup"_qs).isExecutable());

        rig.program = folder + u"/zorv"_qs;
        const auto first = rig.start();
        const auto window = ProgramRig::waitForWindow(first->processId());
        QVERIFY(window);
        // The copy hears requests to close only once its window is up and its quit socket listens.
        QByteArray errors;
        QVERIFY2(ProgramRig::waitForTrail(*first, errors, u"built quit requests"_qs), errors.constData());

        const QString log = work.filePath(u"setup.log"_qs);
        // Asked while nothing holds it, it agrees and ends; the new program comes up anew.
        QCOMPARE(run(rig, setup, {u"--silent"_qs, u"--update"_qs, u"--dir"_qs, folder, u"--log"_qs, log, setupTarball}), 0);
        QVERIFY2(read(log).contains("Zorv agreed to close"), read(log).constData());
        QVERIFY(read(log).contains("Zorv-RESULT: 0 installed"));
        const auto ended = ProgramRig::waitForEnd(*first, 20000);
        QVERIFY(ended);
        QCOMPARE(*ended, 0);
        // The start after the update hands over to a new start of its own, whose window comes.
        installed = QFileInfo(folder + u"/zorv"_qs).canonicalFilePath();
        std::optional<QString> second;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const qint64 pid : ProgramRig::runningFile(installed))
                if ((second = ProgramRig::waitForWindow(pid, 200)))
                    return true;
            return false;
        }(), 30000);
        // Closed as a user closes it, again each half second until it is gone (a close that comes
        // before the program looks at its window's events is lost).
        QVERIFY(QTest::qWaitFor([&] {
            ProgramRig::close(*second);
            return QTest::qWaitFor([&] { return ProgramRig::runningFile(installed).isEmpty(); }, 500);
        }, 20000));
    }
};

QTEST_MAIN(InstalledUpdateTest)
#include "tst_installed_update.moc"
