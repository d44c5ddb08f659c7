#include "support/console_goes.h"

#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace zorv;
using namespace person;

void enlargedConsoleSaysItsServerWent(ServerConsoles& consoles, ConsoleOf whose)
{
    const bool guest = whose == ConsoleOf::guest;
    test::XvncPeer& xvnc = guest ? consoles.guestScreen : consoles.serverScreen;
    const QColor colour = guest ? consoles.guestColour : consoles.serverColour;
    ProgramRig rig;
    QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
    const core::OwnKvm machine =
        guest ? consoles.guest(QStringLiteral("0000f003"), QStringLiteral("Guest"))
        : whose == ConsoleOf::controller
            ? consoles.server(QStringLiteral("0000f002"), QStringLiteral("Server"))
            : ProgramRig::device(QStringLiteral("0000f004"), QStringLiteral("Desk"), QStringLiteral("vnc"),
                                 QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port())));
    rig.change([&](core::SettingsValues& values) { values.kvms = {machine}; });
    // The plain VNC server asks for no password.
    if (whose != ConsoleOf::vncServer)
        QVERIFY(ProgramRig::holdPassword(machine, guest ? test::ProxmoxFake::secret() : QStringLiteral("test")));
    OnScreen run;
    QVERIFY2(run.start(rig), qPrintable(run.trouble()));
    ScreenReader& reader = run.reader;
    const qint64 pid = run.pid;

    QVERIFY2(waitUntil([&] { return cardShows(reader, pid, machine.name, colour); }, 30000),
             qPrintable(cardWords(reader, pid, machine.name)));
    const auto card = cardNamed(reader, pid, machine.name);
    QVERIFY(card);
    leaveTheSpot();
    ScreenReader::click(*card, 2);
    const QRegularExpression live(QStringLiteral("^Live \u00B7 "));
    QVERIFY2(reader.waitFor(pid, live, 20000), qPrintable(whatShows(reader, pid)));

    xvnc.drop();
    const QRegularExpression why(QStringLiteral("^Its screen is not shown: .+"));
    const bool said = reader.waitFor(pid, why, 10000).has_value();
    // Its last picture stays, dimmed, and says over it that it is no longer live.
    const bool marked = said && reader.waitFor(pid, exactly(QStringLiteral("No longer live")), 5000).has_value();
    const QString shown = whatShows(reader, pid);
    QVERIFY2(xvnc.comeBack(), qPrintable(xvnc.trouble()));
    ServerConsoles::paint(xvnc, colour);
    QVERIFY2(said, qPrintable(shown));
    QVERIFY2(marked, qPrintable(shown));
    QVERIFY2(!reader.waitFor(pid, live, 0), qPrintable(shown));

    // Back: the console shows the screen again, live (a live shown only briefly is asked
    // again at the pace its earlier failures set, up to 30 s).
    QVERIFY2(reader.waitFor(pid, live, 40000), qPrintable(whatShows(reader, pid)));
    QVERIFY2(reader.waitForNone(pid, why, 5000), qPrintable(whatShows(reader, pid)));
    QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("No longer live")), 5000), qPrintable(whatShows(reader, pid)));

    QCOMPARE(ProgramRig::quit(*run.program, *run.window), 0);
}
