// test-needs: keyring display
// test-links: x11
// The display goes away under the enlarged live console of a real Xvnc whose desktop moves all
// over, in the real program, drawn with OpenGL and in software: every end whole (see
// support/display_goes.h). The OpenGL row goes twice.
#include "core/support/xvnc_peer.h"
#include "support/display_goes.h"
#include "support/program_rig.h"

#include <QTest>

#include <memory>

class VncDisplayGoesInTheProgramTest : public QObject {
    Q_OBJECT

    zorv::test::XvncPeer xvnc;
    std::unique_ptr<zorv::test::XvncAnimation> busyDesktop;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(xvnc.start(1920, 1080, 24), qPrintable(xvnc.trouble()));
        busyDesktop = std::make_unique<zorv::test::XvncAnimation>(xvnc.display(), zorv::test::XvncAnimation::Noisy);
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
            ProgramRig::device(QStringLiteral("0000d002"), QStringLiteral("Desk"), QStringLiteral("vnc"),
                               QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()))),
            QString(), drawing, runs);
    }
};

QTEST_MAIN(VncDisplayGoesInTheProgramTest)
#include "tst_vnc_display_goes_in_the_program.moc"
