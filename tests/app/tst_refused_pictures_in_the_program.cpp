// test-needs: keyring display
// Cards whose every picture is refused, in the real program: the binary in a throwaway profile
// whose wall holds a PiKVM behind a hostile peer in front of its fake, or whose wall is a Zorv
// server's (the fake server), where every snapshot of the machine is answered without end. The
// cards are read as a screen reader reads them (their words).
#include "core/server/zorv_fake.h"
#include "core/support/hostile_front.h"
#include "core/support/kvmd_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace zorv;
using namespace person;

namespace {

// Far past the picture road's limit, so that every answer ends at the limit.
constexpr qint64 peerCap = qint64(512) * 1048576;

} // namespace

class RefusedPicturesInTheProgramTest : public QObject {
    Q_OBJECT

    test::KvmdFake kvmd;
    test::HostileFront kvmdFront;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        QVERIFY2(kvmdFront.start(kvmd.url().port(), peerCap), qPrintable(kvmdFront.trouble()));
    }

    // A PiKVM that answers, but whose every snapshot is more than a picture: its card says why
    // it shows none, rather than a healthy card with a black picture.
    void aPiKvmCardSaysWhyItShowsNoPicture()
    {
        QVERIFY(kvmdFront.plan("GET", QStringLiteral("/api/streamer/snapshot"), QStringLiteral("chunked"),
                               QStringLiteral("image/jpeg"), true));
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        const core::OwnKvm pikvm =
            ProgramRig::device(QStringLiteral("0000f101"), QStringLiteral("Pi"), QStringLiteral("kvmd"), kvmdFront.url());
        rig.holdDevices({pikvm});
        QVERIFY(ProgramRig::holdPassword(pikvm, QStringLiteral("test")));
        OnScreen run;
        QVERIFY2(run.start(rig), qPrintable(run.trouble()));
        ScreenReader& reader = run.reader;
        const qint64 pid = run.pid;

        const QString why =
            QStringLiteral("Its screen is not shown: The device sent far more data than this program accepts");
        QVERIFY2(waitUntil([&] { return cardWords(reader, pid, QStringLiteral("Pi")).contains(why); }, 30000),
                 qPrintable(cardWords(reader, pid, QStringLiteral("Pi"))));
        QCOMPARE(ProgramRig::quit(*run.program, *run.window), 0);
    }

    // A Zorv server's machine whose every snapshot is answered without end: its card says why it
    // shows no picture, and the server's other machines stay as they are.
    void aServersCardSaysWhyItShowsNoPicture()
    {
        test::ZorvFake server;
        QVERIFY2(server.start(), qPrintable(server.trouble()));
        server.plan(QStringLiteral("/api/v1/devices/m1/snapshot"), {{"endless", "chunked"}}, 1000);
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        rig.change([&](core::SettingsValues& values) {
            values.server = server.address();
            values.own_wall = false;
        });
        OnScreen run;
        QVERIFY2(run.start(rig), qPrintable(run.trouble()));
        ScreenReader& reader = run.reader;
        const qint64 pid = run.pid;
        // Signed in to the server, its machines on the wall.
        QVERIFY2(pressPasswordLine(reader, pid, 1, 0), qPrintable(reader.trouble()));
        typeText(QStringLiteral("test"));
        press(QStringLiteral("Return"));
        QVERIFY2(reader.waitFor(pid, QRegularExpression(QStringLiteral("^Machine 1"))), qPrintable(reader.trouble()));

        const QString why =
            QStringLiteral("Its screen is not shown: The server's answer is larger than this program takes.");
        QVERIFY2(waitUntil([&] { return cardWords(reader, pid, QStringLiteral("Machine 1")).contains(why); }, 30000),
                 qPrintable(cardWords(reader, pid, QStringLiteral("Machine 1"))));
        QVERIFY2(!cardWords(reader, pid, QStringLiteral("Machine 2")).contains(QStringLiteral("Its screen is not shown")),
                 qPrintable(cardWords(reader, pid, QStringLiteral("Machine 2"))));
        QCOMPARE(ProgramRig::quit(*run.program, *run.window), 0);
    }
};

QTEST_MAIN(RefusedPicturesInTheProgramTest)
#include "tst_refused_pictures_in_the_program.moc"
