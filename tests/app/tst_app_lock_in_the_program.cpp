// test-needs: keyring display
// The app lock as a person meets it at a start without automatic sign-in: the unlock box takes
// the keyboard, so the password is typed straight into it.
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace person;

class AppLockInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStartWithoutAutomaticSignInTakesThePassword()
    {
        const QString password = QStringLiteral("a long app password");
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(password, false));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));

        // The password typed at once lands in the box's field, which kept the keyboard.
        typeText(password);
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Continue"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(AppLockInTheProgramTest)
#include "tst_app_lock_in_the_program.moc"
