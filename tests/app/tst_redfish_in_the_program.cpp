// test-needs: keyring display
// test-links: x11
// A server behind a Redfish controller in the real program: the binary in a throwaway profile
// with two fake controllers of tests/peers/bmc/redfish_peer.py: an OpenBMC controller over a
// real Xvnc, added through the add box, and one with the vendor web page before the fake web
// console, kept in the profile. Each card shows its server's screen through its controller's
// console; enlarged, the added one is taken control of.
#include "core/support/redfish_fake.h"
#include "core/support/xvnc_peer.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <array>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");

QString titleOf(const QString& window)
{
    return xdotool({QStringLiteral("getwindowname"), window});
}

// The names of what the window shows, for a failure's words.
QString namesShown(ScreenReader& reader, qint64 pid)
{
    QStringList names;
    for (const ScreenReader::Item& item : reader.items(pid))
        names << item.name;
    return names.join(u" | ");
}

// The addresses of the KVMs saved in the profile's settings.
QStringList savedAddresses(const ProgramRig& rig)
{
    QFile file(rig.settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList addresses;
    for (const QJsonValue& kvm : QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("kvms")).toArray())
        addresses << kvm.toObject().value(QLatin1String("address")).toString();
    return addresses;
}

} // namespace

class RedfishInTheProgramTest : public QObject {
    Q_OBJECT

    test::XvncPeer xvnc;
    test::TestPeer controller;
    test::TestPeer webController;
    test::TestPeer webConsole;
    QTemporaryDir folder;
    const QColor colour{30, 160, 220};
    const QColor webColour{230, 130, 40};

    // The program started with the card of the controller with the vendor web page kept in its
    // profile with its password: its window, or none.
    std::optional<QString> startWithTheWebCard(ProgramRig& rig, std::unique_ptr<QProcess>& program)
    {
        if (!rig.setAppPassword(QStringLiteral("a long app password")))
            return std::nullopt;
        core::OwnKvm web;
        web.id = QStringLiteral("0000b002");
        web.name = QStringLiteral("Web server");
        web.kind = QStringLiteral("redfish");
        web.address = webController.url(QStringLiteral("https")).toString();
        web.known_by_certificate = true;
        web.certificate = test::certificatePin(QStringLiteral("self-plain"));
        rig.change([&](core::SettingsValues& values) { values.kvms = {web}; });
        if (!ProgramRig::holdPassword(web, QStringLiteral("test")))
            return std::nullopt;
        return rig.startFocused(program);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(xvnc.start(1024, 768, 24), qPrintable(xvnc.trouble()));
        xvnc.draw(0, 0, 1024, 768, [this](int, int, std::uint8_t* rgb) {
            rgb[0] = std::uint8_t(colour.red());
            rgb[1] = std::uint8_t(colour.green());
            rgb[2] = std::uint8_t(colour.blue());
        });
        QVERIFY2(test::startRedfish(controller, controllerUuid,
                                    {QStringLiteral("--openbmc"), QStringLiteral("--vnc-port"), QString::number(xvnc.port())}),
                 qPrintable(controller.trouble()));
        QVERIFY(test::startRedfishWebConsole(webController, webConsole, folder.path(), controllerUuid, 640, 480));
    }

    // The controller with the web page answers HTTP/1.0 and closes every connection here; the
    // next test faces it kept alive.
    void aServersCardShowsItsScreenAndEnlargesToItsConsole()
    {
        test::pokeRedfish(webController, QStringLiteral("/control/closes/on"));
        const auto keptAliveAgain = qScopeGuard([this] { test::pokeRedfish(webController, QStringLiteral("/control/closes/off")); });
        ProgramRig rig;
        std::unique_ptr<QProcess> program;
        const auto window = startWithTheWebCard(rig, program);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();
        const auto cardOf = [&](const QString& name) { return cardNamed(reader, pid, name); };
        const auto focusedOn = [&](const QString& field) { return waitForFocusOn(reader, pid, field); };

        // The OpenBMC controller is added with its address, user and password; its card takes
        // the server's own name.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add KVMs"))), qPrintable(reader.trouble()));
        QVERIFY2(focusedOn(QStringLiteral("Address")), qPrintable(reader.trouble()));
        typeText(controller.url(QStringLiteral("https")).toString());
        const auto user = reader.waitFor(pid, exactly(QStringLiteral("User name")));
        QVERIFY2(user, qPrintable(reader.trouble()));
        ScreenReader::click(*user, 1);
        QVERIFY2(focusedOn(QStringLiteral("User name")), qPrintable(reader.trouble()));
        typeText(QStringLiteral("admin"));
        press(QStringLiteral("Return"));
        typeText(QStringLiteral("test"));
        press(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] { return cardOf(QStringLiteral("server-1")).has_value(); }),
                 qPrintable(u"no card came for the added controller; it saw: " + test::seenByRedfish(controller).join(u", ")));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));

        // Each card shows what its server's screen shows: through the added controller's
        // /kvm/0, and through the other controller's web console, whose web page and pass went
        // on connections of their own.
        std::optional<ScreenReader::Item> serverCard;
        std::optional<ScreenReader::Item> webCard;
        QVERIFY2(waitUntil([&] {
            webCard = cardOf(QStringLiteral("Web server"));
            return webCard && screen::shareOf(screen::at(screen::middleOf(webCard->place)), webColour) > 0.5;
        }), qPrintable(u"the web console's picture shows on no card; its controller saw: "
                       + test::seenByRedfish(webController).join(u", ")));
        QVERIFY2(waitUntil([&] {
            serverCard = cardOf(QStringLiteral("server-1"));
            return serverCard && screen::shareOf(screen::at(screen::middleOf(serverCard->place)), colour) > 0.5;
        }), qPrintable(u"the server's screen shows on no card; the controller saw: "
                       + test::seenByRedfish(controller).join(u", ") + u"; card: " + (serverCard ? serverCard->name : QString())));
        QVERIFY(test::consolesOfRedfish(controller).contains(QStringLiteral("/kvm/0")));

        // Enlarged, its console is taken control of: the window's title names the machine held.
        ScreenReader::click(*serverCard, 2);
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Control"))), qPrintable(reader.trouble()));
        press(QStringLiteral("c"));
        QVERIFY2(waitUntil([&] { return titleOf(*window).startsWith(QStringLiteral("server-1")); }),
                 qPrintable(titleOf(*window)));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    // Three controllers whose web servers take one connection at a time, each waiting on the
    // connection it took for a request: typed into the add box one after another, each is
    // signed in and saved, and each one's own page still answers at once afterwards.
    void controllersServingOneConnectionAtATimeAreAdded()
    {
        std::array<test::TestPeer, 3> controllers;
        for (int i = 0; i < int(controllers.size()); ++i) {
            const QString number = QString::number(i + 1);
            QVERIFY2(test::startRedfish(controllers[std::size_t(i)], u"8f2a4b1c-0000-4000-8000-0000000b0d0" + number,
                                        {QStringLiteral("--one-at-a-time")}),
                     qPrintable(controllers[std::size_t(i)].trouble()));
            test::pokeRedfish(controllers[std::size_t(i)],
                              u"/control/system-uuid/1/4c4c4544-0042-3010-8000-00000000020" + number);
        }
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;

        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add KVMs"))), qPrintable(reader.trouble()));
        for (int i = 0; i < int(controllers.size()); ++i) {
            const test::TestPeer& controller = controllers[std::size_t(i)];
            const QString address = controller.url(QStringLiteral("https")).toString();
            // The address field takes the keyboard again after each adding; the password stays.
            QVERIFY2(waitForFocusOn(reader, pid, QStringLiteral("Address")), qPrintable(reader.trouble()));
            typeText(address);
            press(QStringLiteral("Return"));
            if (i == 0)
                typeText(QStringLiteral("test"));
            press(QStringLiteral("Return"));
            QVERIFY2(waitUntil([&] { return savedAddresses(rig).size() == i + 1; }, 60000),
                     qPrintable(QStringLiteral("controller %1 was not added; it saw: %2; the box says: %3")
                                    .arg(i + 1)
                                    .arg(test::seenByRedfish(controller).join(u", "))
                                    .arg(namesShown(reader, pid))));
        }
        // A connection left open on a controller with nothing asked would keep its own page from
        // answering the test too.
        for (const test::TestPeer& controller : controllers)
            QVERIFY(test::seenByRedfish(controller).contains(QStringLiteral("POST /redfish/v1/SessionService/Sessions")));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    // Quitting with the web console enlarged leaves no session on its controller: the web
    // page's session and the Redfish one both go back before the program ends.
    void aQuitWithTheWebConsoleOpenLeavesNoSession()
    {
        ProgramRig rig;
        std::unique_ptr<QProcess> program;
        const auto window = startWithTheWebCard(rig, program);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();
        std::optional<ScreenReader::Item> webCard;
        QVERIFY2(waitUntil([&] {
            webCard = cardNamed(reader, pid, QStringLiteral("Web server"));
            return webCard && screen::shareOf(screen::at(screen::middleOf(webCard->place)), webColour) > 0.5;
        }), qPrintable(u"the web console's picture shows on no card; its controller saw: "
                       + test::seenByRedfish(webController).join(u", ")));
        ScreenReader::click(*webCard, 2);
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Control"))), qPrintable(reader.trouble()));
        QVERIFY(test::webSessionsOfRedfish(webController) >= 1);
        QVERIFY(test::sessionsOfRedfish(webController) >= 1);

        // The web page takes its time to end a session: the quit waits for it.
        test::pokeRedfish(webController, QStringLiteral("/control/slow/api/session"));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
        QCOMPARE(test::webSessionsOfRedfish(webController), 0);
        QCOMPARE(test::sessionsOfRedfish(webController), 0);
    }
};

QTEST_MAIN(RedfishInTheProgramTest)
#include "tst_redfish_in_the_program.moc"
