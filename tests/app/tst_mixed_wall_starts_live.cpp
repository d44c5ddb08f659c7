// test-needs: keyring display
// test-links: x11
// A wall of every family started at once, in the real program: the binary in a throwaway
// profile whose wall holds plain VNC servers (real Xvncs), a PiKVM (the fake kvmd) and a JetKVM
// (the fake JetKVM) listed before a server behind a Redfish controller (the fake OpenBMC
// controller over an Xvnc) and a Proxmox VE guest (the fake host, its console bridged to an
// Xvnc), and one more VNC server after them. The controller's and the guest's cards begin to
// want pictures only once their status tells of a console, while the cards before them turn
// live. Every card is read as a screen reader reads it (its words) and looked at on the screen
// (its picture).
#include "core/support/jetkvm_rig.h"
#include "core/support/kvmd_fake.h"
#include "core/support/proxmox_fake.h"
#include "core/support/redfish_fake.h"
#include "core/support/xvnc_peer.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

using namespace zorv;
using namespace person;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c78");
const QString guestPassword = QStringLiteral("pg-pass3");
const QColor deskColour{200, 90, 30};
const QColor serverColour{30, 160, 220};
const QColor guestColour{220, 60, 160};

void paint(test::XvncPeer& xvnc, const QColor& colour)
{
    xvnc.fill(std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue()));
}

// A card and what its picture shows when it is live: a colour, or the test bars (none given).
struct Card {
    QString name;
    std::optional<QColor> colour;
};

} // namespace

class MixedWallStartsLiveTest : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<test::XvncPeer>> desks;
    test::XvncPeer serverScreen;
    test::XvncPeer guestScreen;
    test::KvmdFake kvmd;
    test::JetKvmRig jetKvm;
    test::TestPeer controller;
    test::ProxmoxFake proxmox;

    // Whether every card shows its machine's picture and says nothing more than that it is
    // live; what each showed goes to `seen`.
    static bool allLive(ScreenReader& reader, qint64 pid, const QList<Card>& cards, QString& seen)
    {
        seen.clear();
        bool live = true;
        for (const Card& wanted : cards) {
            const std::optional<ScreenReader::Item> card = cardNamed(reader, pid, wanted.name);
            const QImage picture = card ? screen::at(screen::middleOf(card->place)) : QImage();
            const bool shows = wanted.colour ? screen::shareOf(picture, *wanted.colour) > 0.5
                                             : screen::showsTestBars(picture);
            const bool quiet = card && card->description.isEmpty();
            live = live && shows && quiet;
            seen += QStringLiteral("%1: \"%2\"%3; ").arg(wanted.name, card ? card->description : QStringLiteral("no card"),
                                                        shows ? QString() : QStringLiteral(", no picture"));
        }
        return live;
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (int i = 0; i < 4; ++i) {
            desks.push_back(std::make_unique<test::XvncPeer>());
            QVERIFY2(desks.back()->start(640, 480, 24), qPrintable(desks.back()->trouble()));
            paint(*desks.back(), deskColour);
        }
        QVERIFY2(serverScreen.start(640, 480, 24), qPrintable(serverScreen.trouble()));
        paint(serverScreen, serverColour);
        QVERIFY2(guestScreen.start(640, 480, 24, guestPassword), qPrintable(guestScreen.trouble()));
        paint(guestScreen, guestColour);
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        QVERIFY2(jetKvm.start(QStringLiteral("self-plain")), qPrintable(jetKvm.trouble()));
        QVERIFY2(test::startRedfish(controller, controllerUuid,
                                    {QStringLiteral("--openbmc"), QStringLiteral("--vnc-port"),
                                     QString::number(serverScreen.port())}),
                 qPrintable(controller.trouble()));
        QVERIFY2(proxmox.startWithConsole(guestScreen.port(), guestPassword), qPrintable(proxmox.trouble()));
    }

    // Every card whose pictures arrive reads live within seconds of the start, whatever the
    // cards after it begin to want, and stays so: drawn as the program chooses (here: in
    // software), and with OpenGL, each family's pictures as the graphics card draws them.
    void everyCardWhosePicturesArriveIsLive_data()
    {
        QTest::addColumn<QString>("drawing");
        QTest::newRow("drawn as the program chooses") << QString();
        QTest::newRow("drawn with OpenGL") << QStringLiteral("opengl");
    }
    void everyCardWhosePicturesArriveIsLive()
    {
        QFETCH(QString, drawing);
        ProgramRig rig;
        if (!drawing.isEmpty())
            rig.environment.insert(QStringLiteral("ZORV_RENDERER"), drawing);
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        const auto desk = [&](int i) {
            return ProgramRig::device(QStringLiteral("0000f0%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                          QStringLiteral("Desk %1").arg(i + 1), QStringLiteral("vnc"),
                          QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(desks.at(std::size_t(i))->port())));
        };
        QList<core::OwnKvm> wall{
            desk(0),
            desk(1),
            ProgramRig::device(QStringLiteral("0000f011"), QStringLiteral("Pi"), QStringLiteral("kvmd"), kvmd.url()),
            desk(2),
            ProgramRig::device(QStringLiteral("0000f012"), QStringLiteral("Jet"), QStringLiteral("jetkvm"), jetKvm.address(),
                   jetKvm.pin()),
            ProgramRig::device(QStringLiteral("0000f013"), QStringLiteral("Server"), QStringLiteral("redfish"),
                   controller.url(QStringLiteral("https")), test::certificatePin(QStringLiteral("self-plain"))),
            ProgramRig::device(QStringLiteral("0000f014"), QStringLiteral("Guest"), QStringLiteral("proxmox"), proxmox.url(),
                   proxmox.pin()),
            desk(3),
        };
        core::OwnKvm& guest = wall[6];
        guest.user = test::ProxmoxFake::tokenId();
        guest.node = QStringLiteral("pve1");
        guest.vmid = 100;
        // Pictures every tenth of a second: a card's first picture comes before the status round
        // that tells it is live.
        rig.change([&](core::SettingsValues& values) {
            values.kvms = wall;
            values.picture_every_ms = 100;
        });
        for (const core::OwnKvm& kvm : wall)
            if (kvm.kind != u"vnc")
                QVERIFY(ProgramRig::holdPassword(kvm, kvm.kind == u"proxmox" ? test::ProxmoxFake::secret()
                                                                             : QStringLiteral("test")));
        const QList<Card> cards{
            {QStringLiteral("Desk 1"), deskColour}, {QStringLiteral("Desk 2"), deskColour},
            {QStringLiteral("Pi"), std::nullopt},   {QStringLiteral("Desk 3"), deskColour},
            {QStringLiteral("Jet"), std::nullopt},  {QStringLiteral("Server"), serverColour},
            {QStringLiteral("Guest"), guestColour}, {QStringLiteral("Desk 4"), deskColour},
        };

        std::unique_ptr<QProcess> program;
        QElapsedTimer started;
        started.start();
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();

        // Each picture comes within seconds, and its card says so.
        QString seen;
        QVERIFY2(waitUntil([&] { return allLive(reader, pid, cards, seen); }, 15000),
                 qPrintable(seen + u"after " + QString::number(started.elapsed()) + u" ms"));
        qInfo("every card live after %lld ms", static_cast<long long>(started.elapsed()));

        // And it stays so while the pictures keep coming.
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 6000) {
            QVERIFY2(allLive(reader, pid, cards, seen), qPrintable(seen));
            QTest::qWait(250);
        }

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(MixedWallStartsLiveTest)
#include "tst_mixed_wall_starts_live.moc"
