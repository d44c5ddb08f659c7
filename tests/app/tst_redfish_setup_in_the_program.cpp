// test-needs: keyring display
// test-links: x11
// A Redfish server as a person uses it in the program: the real binary in a throwaway profile
// on the test's screen and the fake controller, held by the profile. Its card is enlarged and
// the server is started into its BIOS setup from its menu, after the menu's question; the
// program quits while it watches the start and clears the override on its way out. What the
// controller received is read from the fake itself.
#include "core/support/redfish_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));

} // namespace

class RedfishSetupInTheProgramTest : public QObject {
    Q_OBJECT

    test::TestPeer controller;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(test::startRedfish(controller, QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01")),
                 qPrintable(controller.trouble()));
    }

    void aPersonStartsAServerIntoItsSetup()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        core::OwnKvm server;
        server.id = QStringLiteral("0000000a");
        server.name = QStringLiteral("Rack server");
        server.kind = QStringLiteral("redfish");
        server.address = controller.url(QStringLiteral("https")).toString();
        server.known_by_certificate = true;
        server.certificate = test::certificatePin(QStringLiteral("self-plain"));
        rig.holdDevices({server});
        QVERIFY(ProgramRig::holdPassword(server, QStringLiteral("test")));
        rig.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        auto program = rig.start();
        const auto window = ProgramRig::waitForWindow(program->processId());
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window});
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();
        const auto serverCard = reader.waitFor(pid, card);
        QVERIFY2(serverCard, qPrintable(reader.trouble()));

        // Enlarged; the start into BIOS setup from its menu, after its question.
        ScreenReader::click(*serverCard, 2);
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Online"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOnceStill(reader, pid, exactly(QStringLiteral("Actions"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Start into BIOS setup"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Restart into setup"))), qPrintable(reader.trouble()));
        const QStringList sent{
            "PATCH /redfish/v1/Systems/1 {\"Boot\":{\"BootSourceOverrideEnabled\":\"Once\",\"BootSourceOverrideTarget\":\"BiosSetup\"}}",
            "POST /redfish/v1/Systems/1/Actions/ComputerSystem.Reset {\"ResetType\":\"ForceRestart\"}"};
        QVERIFY2(waitUntil([&] { return test::sentToRedfish(controller) == sent; }),
                 qPrintable(test::sentToRedfish(controller).join(u'\n')));

        // Quit while the start is watched: the override is cleared on the way out, and only then is
        // the session given back.
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
        QCOMPARE(test::sentToRedfish(controller),
                 sent + QStringList{"PATCH /redfish/v1/Systems/1 {\"Boot\":{\"BootSourceOverrideEnabled\":\"Disabled\"}}"});
        QVERIFY(test::seenByRedfish(controller).last().startsWith(u"DELETE /redfish/v1/SessionService/Sessions/"));
    }
};

QTEST_MAIN(RedfishSetupInTheProgramTest)
#include "tst_redfish_setup_in_the_program.moc"
