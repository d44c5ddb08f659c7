// test-needs: keyring display
// A start that finds no folder of the user's own for the marks it shares with the setup program
// (XDG_RUNTIME_DIR names none that only the user may enter, and the user's cache folder is open
// to others, so none can be made there) cannot tell whether a setup program works on it: it says
// so in a box and ends with an error, where it ended at once, silently, with exit 0.
#include "app/setup_checks.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace person;

class SetupMarksFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutAFolderForTheMarksTheStartSaysWhyAndFails()
    {
        ProgramRig rig;
        // A file where the runtime folder should be, and a cache folder anyone may write to.
        const QString notAFolder = rig.home() + u"/not-a-runtime-folder"_qs;
        setup_packages::write(notAFolder, "a file");
        rig.environment.insert(u"XDG_RUNTIME_DIR"_qs, notAFolder);
        const QString openCache = rig.home() + u"/open-cache"_qs;
        QVERIFY(QDir().mkpath(openCache));
        QVERIFY(QFile::setPermissions(openCache, QFile::Permissions(0x7777)));
        rig.environment.insert(u"XDG_CACHE_HOME"_qs, openCache);
        rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        auto program = rig.start();
        QVERIFY2(reader.waitFor(program->processId(), exactly(zorv::ui::noRuntimeFolderText())), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, program->processId(), exactly(u"OK"_qs)), qPrintable(reader.trouble()));
        const auto ended = ProgramRig::waitForEnd(*program, 10000);
        QVERIFY(ended);
        QCOMPARE(*ended, 1);
        QVERIFY(program->readAllStandardError().contains(zorv::ui::noRuntimeFolderText().toUtf8()));
    }
};

QTEST_MAIN(SetupMarksFolderTest)
#include "tst_setup_marks_folder.moc"
