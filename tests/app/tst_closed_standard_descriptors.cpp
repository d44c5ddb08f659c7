// test-needs: display user
// Started by a launcher that closed its standard descriptors, the program finds /dev/null on
// them, so its X connection is no descriptor its words go to, and a SIGTERM ends it as it ends
// any start; whether it starts itself again bound at load or not.
#include "support/program_rig.h"
#include "support/raw_start.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class ClosedStandardDescriptorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theProgramWritesNothingIntoItsXConnection_data()
    {
        QTest::addColumn<QString>("processor");
        QTest::newRow("started again") << QStringLiteral("avx512");
        QTest::newRow("started once") << QStringLiteral("plain");
    }

    void theProgramWritesNothingIntoItsXConnection()
    {
        QFETCH(QString, processor);
        const ProgramRig rig;
        QTemporaryDir folder;
        QProcessEnvironment environment = rig.environment;
        environment.insert(QStringLiteral("ZORV_TEST_PROCESSOR"), processor);
        RawStart start({QFile::encodeName(zorv::test::programPath())}, environment,
                       {.closedStandardDescriptors = true}, folder.filePath(QStringLiteral("output")));
        QVERIFY(start.started());
        const std::optional<QString> window = ProgramRig::waitForWindow(start.pid());
        QStringList opened;
        for (int descriptor = 0; descriptor <= 2; ++descriptor)
            opened << QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(start.pid()).arg(descriptor));
        ::kill(start.pid(), SIGTERM);
        const std::optional<int> code = start.waitForEnd(20000);
        QVERIFY(window);
        QCOMPARE(opened, QStringList(3, QStringLiteral("/dev/null")));
        QCOMPARE(code, std::optional<int>(0));
    }
};

QTEST_GUILESS_MAIN(ClosedStandardDescriptorsTest)
#include "tst_closed_standard_descriptors.moc"
