// test-needs: keyring display
// test-links: x11
// The display goes away under the enlarged live console of a fake JetKVM sending a steady stream,
// in the real program, drawn with OpenGL and in software: every end whole (see
// support/display_goes.h). Drawn with OpenGL, the render thread is inside the driver's calls to
// the X server most of its time: that row goes twice.
#include "core/support/jetkvm_rig.h"
#include "support/display_goes.h"
#include "support/program_rig.h"

#include <QJsonObject>
#include <QTest>

class JetKvmDisplayGoesInTheProgramTest : public QObject {
    Q_OBJECT

    zorv::test::JetKvmRig jetKvm;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
        // A picture every 33 ms for the render thread to draw.
        QVERIFY(jetKvm.set({{"media", QJsonObject{{"video", QJsonObject{{"size", "640x480"}, {"rate", 30},
                                                                        {"seconds", 5}, {"keyEvery", 150}}}}}}));
    }

    void underItsEnlargedConsole_data()
    {
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<int>("runs");
        QTest::newRow("OpenGL") << "opengl" << 2;
        QTest::newRow("software") << "software" << 1;
    }
    void underItsEnlargedConsole()
    {
        QFETCH(QString, drawing);
        QFETCH(int, runs);
        enlargedConsoleEndsWholeAsTheDisplayGoes(
            ProgramRig::device(QStringLiteral("0000d001"), QStringLiteral("JetKVM"), QStringLiteral("jetkvm"),
                               jetKvm.address()),
            QStringLiteral("test"), drawing, runs);
    }
};

QTEST_MAIN(JetKvmDisplayGoesInTheProgramTest)
#include "tst_jetkvm_display_goes_in_the_program.moc"
