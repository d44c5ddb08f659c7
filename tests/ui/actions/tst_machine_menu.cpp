#include "ui/actions/machine_menu.h"

#include <QElapsedTimer>
#include <QTest>

using namespace zorv;
using ui::ActionMenu;
using ui::MenuTarget;

namespace {

// A machine as a few words say it: "controller" (not live), "power" (power control), "on" and
// "off" (its power reading), "fingerbot" ("low" for a low battery at 20 %), "locator-on" and
// "locator-off", "ports" (three, the second on screen, the third unnamed), "url", "enlarged",
// "server" (a server's machine: no edit), "jetkvm", "saved" (two saved actions, one typing),
// "wake" (one wake target), "media", "can=w1+w2" (a list of allowed words in force), "offline",
// "refuses=w1+w2" (what the device is known to refuse now, each with the sentence "no w1").
MenuTarget targetOf(const QString& words, int n = 0)
{
    MenuTarget target;
    const QStringList said = words.split(u' ', Qt::SkipEmptyParts);
    core::Machine& m = target.machine;
    m.id = QStringLiteral("pc/m%1").arg(n);
    m.name = QStringLiteral("m%1").arg(n);
    m.host = m.name + QStringLiteral(".lan");
    m.picture = !said.contains(u"controller"_qs);
    m.kind = said.contains(u"jetkvm"_qs) ? QStringLiteral("jetkvm")
             : m.picture                 ? QStringLiteral("kvmd")
                                         : QStringLiteral("redfish");
    if (!said.contains(u"server"_qs))
        m.in_the_clear = false;
    if (said.contains(u"url"_qs))
        m.open_url = QUrl(QStringLiteral("https://") + m.host);
    core::Status s;
    s.state = said.contains(u"offline"_qs) ? QStringLiteral("offline") : QStringLiteral("online");
    s.atx.enabled = said.contains(u"power"_qs);
    if (said.contains(u"on"_qs))
        s.atx.power = true;
    if (said.contains(u"off"_qs))
        s.atx.power = false;
    if (said.contains(u"fingerbot"_qs)) {
        s.fingerbot = core::FingerbotFacts{};
        if (said.contains(u"low"_qs)) {
            s.fingerbot->low = true;
            s.fingerbot->battery = 20;
        }
    }
    if (said.contains(u"locator-on"_qs) || said.contains(u"locator-off"_qs)) {
        s.server = core::ServerFacts{};
        s.server->locator = said.contains(u"locator-on"_qs);
    }
    if (said.contains(u"ports"_qs)) {
        s.ports.list = {{QStringLiteral("Build"), true}, {QStringLiteral("Test"), true}, {QString(), {}}};
        s.ports.active = 1;
    }
    if (said.contains(u"media"_qs)) {
        s.media = core::MountedMedia{};
        target.media = true;
    }
    for (const QString& word : said) {
        if (word.startsWith(u"can="_qs))
            s.can = word.mid(4).split(u'+', Qt::SkipEmptyParts);
        if (word.startsWith(u"refuses="_qs)) {
            for (const QString& refused : word.mid(8).split(u'+', Qt::SkipEmptyParts))
                s.refuses.insert(refused, u"no "_qs + refused);
        }
    }
    target.status = s;
    target.enlarged = said.contains(u"enlarged"_qs);
    if (said.contains(u"saved"_qs)) {
        core::SavedAction keys;
        keys.id = QStringLiteral("k1");
        keys.name = QStringLiteral("Reset BMC");
        keys.keys = QStringLiteral("ControlLeft,KeyR");
        core::SavedAction text;
        text.id = QStringLiteral("t1");
        text.name = QStringLiteral("Login");
        text.kind = core::ActionKind::Text;
        target.saved = {keys, text};
    }
    if (said.contains(u"wake"_qs))
        target.wakeTargets = {{QStringLiteral("nas"), QStringLiteral("00:11:22:33:44:55")}};
    return target;
}

// Each section as "Title: id id! id-" (! red, - disabled), its note as "(note)" when asked.
QStringList shape(const ActionMenu& menu, bool notes = false)
{
    QStringList lines;
    for (const ActionMenu::Section& section : menu.sections) {
        QStringList ids;
        for (const ActionMenu::Row& row : section.rows)
            ids.append(row.id + (row.danger ? u"!"_qs : QString()) + (row.enabled ? QString() : u"-"_qs));
        QString line = section.title + u": " + ids.join(u' ');
        if (notes && !section.note.isEmpty())
            line += u" (" + section.note.left(20) + u")";
        lines.append(line.trimmed());
    }
    return lines;
}

const QString keyboard = QStringLiteral(
    "Keyboard: keys:ShiftLeft keys:ControlLeft,AltLeft,Delete keys:MetaLeft,KeyL keys:ControlLeft,ShiftLeft,Escape "
    "keys:MetaLeft,KeyD keys:Enter keys:Escape keys:AltLeft,F4! sendKeys typeText");

} // namespace

class TestMachineMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneMachine_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QStringList>("sections");
        const QString yours = QStringLiteral("Your actions:");
        QTest::newRow("live kvm with power")
            << "power url" << QStringList{": console enlarge edit", keyboard, yours,
                                          "Power: power:jiggler_on power:jiggler_off power:atx_power "
                                          "power:atx_power_long! power:atx_reset!",
                                          "This KVM: reboot!"};
        QTest::newRow("server machine enlarged, no url, no media")
            << "server enlarged" << QStringList{keyboard, yours, "Power: power:jiggler_on power:jiggler_off",
                                                "This KVM: reboot!"};
        QTest::newRow("controller on")
            << "controller power on enlarged"
            << QStringList{": edit", "Power: power:power_off power:atx_power_long! power:atx_reset!",
                           "This controller: reboot!"};
        QTest::newRow("controller unknown power")
            << "controller power enlarged"
            << QStringList{": edit",
                           "Power: power:power_on power:power_off power:atx_power_long! power:atx_reset!",
                           "This controller: reboot!"};
        QTest::newRow("bios setup allowed, machine off")
            << "controller power off enlarged can=power_state+power+reset+bios_setup"
            << QStringList{": edit", "Power: power:power_on power:atx_power_long! power:atx_reset! power:bios_setup!"};
        QTest::newRow("ports, fingerbot, wake, saved")
            << "enlarged server ports fingerbot wake saved"
            << QStringList{"Computer on screen: port:0 port:1- port:2", keyboard,
                           "Your actions: saved:k1 saved:t1",
                           "Power: power:jiggler_on power:jiggler_off power:fingerbot_power "
                           "power:fingerbot_power_long! wake:00:11:22:33:44:55",
                           "This KVM: reboot!"};
        QTest::newRow("locator on")
            << "controller enlarged server locator-on"
            << QStringList{"Power:", "Find it in the rack: light:off", "This controller: reboot!"};
        QTest::newRow("list in force drops empty sections")
            << "enlarged server can=keys+jiggler"
            << QStringList{"Keyboard: keys:ShiftLeft keys:ControlLeft,AltLeft,Delete keys:MetaLeft,KeyL "
                           "keys:ControlLeft,ShiftLeft,Escape keys:MetaLeft,KeyD keys:Enter keys:Escape "
                           "keys:AltLeft,F4! sendKeys",
                           "Power: power:jiggler_on power:jiggler_off"};
        QTest::newRow("controller with keys in force")
            << "controller enlarged server can=text"
            << QStringList{"Keyboard: typeText"};
        QTest::newRow("media")
            << "enlarged media" << QStringList{": edit media", keyboard, yours,
                                               "Power: power:jiggler_on power:jiggler_off", "This KVM: reboot!"};
        // A plain PiKVM has no reboot of its own, and refuses a short press while its board says
        // off and its screen shows a picture: neither is offered.
        QTest::newRow("what the device refuses")
            << "power url refuses=reboot+atx_power+fingerbot_power fingerbot"
            << QStringList{": console enlarge edit", keyboard, yours,
                           "Power: power:jiggler_on power:jiggler_off power:atx_power_long! power:atx_reset! "
                           "power:fingerbot_power_long!"};
        // A stopped guest of Proxmox takes neither a reset nor a hold of its power button: it is
        // switched on, or nothing.
        QTest::newRow("a stopped guest")
            << "controller power off can=power+reset+power_state refuses=atx_reset+reset+atx_power_long"
            << QStringList{": enlarge edit", "Power: power:power_on"};
    }
    void oneMachine()
    {
        QFETCH(QString, words);
        QFETCH(QStringList, sections);
        QCOMPARE(shape(ui::menuForMachine(targetOf(words))), sections);
    }

    void oneMachineLines()
    {
        MenuTarget target = targetOf(QStringLiteral("jetkvm fingerbot low offline"));
        target.status->about.version = QStringLiteral("3.1");
        ActionMenu menu = ui::menuForMachine(target);
        QCOMPARE(menu.title, QStringLiteral("m0"));
        QCOMPARE(menu.about, QStringLiteral("m0.lan \u00B7 3.1"));
        QVERIFY(!menu.warning.isEmpty());
        QCOMPARE(menu.battery, QStringLiteral("The battery of its Fingerbot is low (20 %). A press may fail: charge it."));
        QVERIFY(menu.kindNote.startsWith(QStringLiteral("A JetKVM shows")));
        target.status->fingerbot->battery.reset();
        target.status->state = QStringLiteral("online");
        menu = ui::menuForMachine(target);
        QVERIFY(menu.battery.isEmpty() && menu.warning.isEmpty());
        target.status.reset();
        QCOMPARE(ui::menuForMachine(target).about, QStringLiteral("m0.lan"));

        const MenuTarget plain = targetOf(QStringLiteral("enlarged"));
        menu = ui::menuForMachine(plain);
        QVERIFY(shape(menu, true).contains(QStringLiteral("Power: power:jiggler_on power:jiggler_off (Power and reset butt)")));
        const auto reboot = ui::findRow(menu, QStringLiteral("reboot"));
        QVERIFY(reboot && reboot->ask);
        QCOMPARE(reboot->ask->heading, QStringLiteral("Reboot m0?"));
        QVERIFY(!ui::findRow(menu, QStringLiteral("nothing")));
        // A device that takes no press now (a JetKVM whose own console has it) says why, not
        // that it has no board.
        QVERIFY(shape(ui::menuForMachine(targetOf(QStringLiteral("jetkvm refuses=atx_power+power+reset"))), true)
                    .contains(QStringLiteral("Power: power:jiggler_on power:jiggler_off (no atx_power)")));
        // The power section says why it offers no short press.
        QVERIFY(shape(ui::menuForMachine(targetOf(QStringLiteral("power refuses=atx_power"))), true)
                    .contains(QStringLiteral("Power: power:jiggler_on power:jiggler_off power:atx_power_long! "
                                             "power:atx_reset! (no atx_power)")));
        const auto cad = ui::findRow(menu, QStringLiteral("keys:ControlLeft,AltLeft,Delete"));
        QVERIFY(cad->ask->asks && !cad->danger && cad->hint.isEmpty());
        QCOMPARE(ui::findRow(menu, QStringLiteral("keys:ShiftLeft"))->hint, QStringLiteral("Shift"));
        QCOMPARE(ui::findRow(menu, QStringLiteral("keys:AltLeft,F4"))->hint, QStringLiteral("Alt+F4"));

        const ActionMenu ports = ui::menuForMachine(targetOf(QStringLiteral("ports")));
        QCOMPARE(ui::findRow(ports, QStringLiteral("port:0"))->hint, QStringLiteral("port 1"));
        QCOMPARE(ui::findRow(ports, QStringLiteral("port:1"))->hint, QStringLiteral("on screen"));
        QCOMPARE(ui::findRow(ports, QStringLiteral("port:2"))->label, QStringLiteral("Port 3"));
        QCOMPARE(ui::findRow(ports, QStringLiteral("port:2"))->hint, QStringLiteral("switch"));

        const ActionMenu saved = ui::menuForMachine(targetOf(QStringLiteral("saved")));
        const auto login = ui::findRow(saved, QStringLiteral("saved:t1"));
        QVERIFY(login->ask->asks && login->ask->losesWork && login->icon == u"type" && login->hint.isEmpty());
        QCOMPARE(ui::findRow(saved, QStringLiteral("saved:k1"))->hint, QStringLiteral("Ctrl+R"));
    }

    void severalMachines_data()
    {
        QTest::addColumn<QStringList>("machines");
        QTest::addColumn<bool>("severalSources");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("two live kvms without power")
            << QStringList{"", ""} << false
            << QStringList{keyboard, "Your actions:",
                           "Power: power:jiggler_on power:jiggler_off (None of the selected)",
                           "The KVMs themselves: reboot!"};
        QTest::newRow("two sources")
            << QStringList{"", ""} << true
            << QStringList{keyboard, "Power: power:jiggler_on power:jiggler_off (None of the selected)",
                           "The KVMs themselves: reboot!"};
        QTest::newRow("two controllers with power")
            << QStringList{"controller power", "controller power on"} << true
            << QStringList{"Power: power:power_on power:power_off power:atx_power_long! power:atx_reset!",
                           "The controllers themselves: reboot!"};
        QTest::newRow("a kvm and a controller")
            << QStringList{"power", "controller power locator-off"} << true
            << QStringList{keyboard,
                           "Power: power:jiggler_on power:jiggler_off power:power_on power:power_off "
                           "power:atx_power power:atx_power_long! power:atx_reset!",
                           "Find it in the rack: light:on light:off (The light on the mac)",
                           "The KVMs themselves: reboot!"};
        // What none of them can take is not offered: a KVM switches its machine on with its
        // power button, and the controller here has no power control.
        QTest::newRow("a kvm and a controller without power")
            << QStringList{"power", "controller locator-off"} << true
            << QStringList{keyboard,
                           "Power: power:jiggler_on power:jiggler_off power:atx_power power:atx_power_long! "
                           "power:atx_reset!",
                           "Find it in the rack: light:on light:off (The light on the mac)",
                           "The KVMs themselves: reboot!"};
        QTest::newRow("a short press every one refuses")
            << QStringList{"power refuses=atx_power", "power refuses=atx_power"} << true
            << QStringList{keyboard,
                           "Power: power:jiggler_on power:jiggler_off power:atx_power_long! power:atx_reset!",
                           "The KVMs themselves: reboot!"};
        QTest::newRow("one of them takes the short press")
            << QStringList{"power refuses=atx_power", "power"} << true
            << QStringList{keyboard,
                           "Power: power:jiggler_on power:jiggler_off power:atx_power power:atx_power_long! "
                           "power:atx_reset!",
                           "The KVMs themselves: reboot!"};
        QTest::newRow("every power button refused")
            << QStringList{"controller power refuses=power+reset+power_state",
                           "controller power refuses=power+reset+power_state"}
            << true
            << QStringList{"Power:  (None of the selected)", "The controllers themselves: reboot!"};
        QTest::newRow("no locator light any of them may light")
            << QStringList{"locator-on refuses=locator", "locator-off refuses=locator"} << true
            << QStringList{keyboard, "Power: power:jiggler_on power:jiggler_off", "The KVMs themselves: reboot!"};
        QTest::newRow("keys in force everywhere")
            << QStringList{"can=keys", "can=keys"} << true
            << QStringList{"Keyboard: keys:ShiftLeft keys:ControlLeft,AltLeft,Delete keys:MetaLeft,KeyL "
                           "keys:ControlLeft,ShiftLeft,Escape keys:MetaLeft,KeyD keys:Enter keys:Escape "
                           "keys:AltLeft,F4! sendKeys"};
        QTest::newRow("a plain PiKVM among them keeps the reboot")
            << QStringList{"refuses=reboot", ""} << true
            << QStringList{keyboard, "Power: power:jiggler_on power:jiggler_off", "The KVMs themselves: reboot!"};
        QTest::newRow("no reboot in any")
            << QStringList{"refuses=reboot", "refuses=reboot"} << true
            << QStringList{keyboard, "Power: power:jiggler_on power:jiggler_off"};
        QTest::newRow("one without a list keeps every row")
            << QStringList{"can=keys", "fingerbot"} << true
            << QStringList{keyboard,
                           "Power: power:jiggler_on power:jiggler_off power:fingerbot_power power:fingerbot_power_long!",
                           "The KVMs themselves: reboot!"};
    }
    void severalMachines()
    {
        QFETCH(QStringList, machines);
        QFETCH(bool, severalSources);
        QFETCH(QStringList, sections);
        QList<MenuTarget> targets;
        for (int i = 0; i < machines.size(); ++i) {
            targets.append(targetOf(machines[i], i));
            targets.last().severalSources = severalSources;
        }
        const ActionMenu menu = ui::menuForMachines(targets);
        QCOMPARE(menu.title, QStringLiteral("%1 KVMs selected").arg(machines.size()));
        QStringList got = shape(menu, true);
        // Only the notes the table names are compared.
        for (int i = 0; i < got.size() && i < sections.size(); ++i) {
            if (!sections[i].contains(u'('))
                got[i] = got[i].section(QStringLiteral(" ("), 0, 0).trimmed();
        }
        QCOMPARE(got, sections);
    }

    void powerQuestionsReadAsSentences_data()
    {
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("heading");
        const QString off = QStringLiteral("controller power off enlarged");
        const QString unknown = QStringLiteral("controller power enlarged");
        const QString kvm = QStringLiteral("power");
        QTest::newRow("one powered on") << QStringList{off} << "power:power_on" << "Power on m0?";
        QTest::newRow("one shut down") << QStringList{unknown} << "power:power_off" << "Shut down m0?";
        QTest::newRow("three powered on") << QStringList{off, off, off} << "power:power_on" << "Power on 3 KVMs?";
        QTest::newRow("three shut down") << QStringList{off, off, off} << "power:power_off" << "Shut down 3 KVMs?";
        QTest::newRow("the servers among them powered on")
            << QStringList{off, kvm} << "power:power_on" << "Power on the servers among 2 KVMs?";
        QTest::newRow("the servers among them shut down")
            << QStringList{off, kvm} << "power:power_off" << "Shut down the servers among 2 KVMs?";
    }
    // The questions of switching on and shutting down read as a person asks them: a title that
    // ends in "on" takes no second "on", and a machine is shut down, not shut down on.
    void powerQuestionsReadAsSentences()
    {
        QFETCH(QStringList, picked);
        QFETCH(QString, row);
        QList<MenuTarget> targets;
        for (int i = 0; i < picked.size(); ++i)
            targets.append(targetOf(picked.at(i), i));
        const ActionMenu menu = targets.size() == 1 ? ui::menuForMachine(targets.first()) : ui::menuForMachines(targets);
        const std::optional<ActionMenu::Row> found = ui::findRow(menu, row);
        QVERIFY(found && found->ask);
        QTEST(found->ask->heading, "heading");
    }

    void whyAMachineCannot_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("why");
        const QString vnc = QStringLiteral("can=screen+keys+text+live+control");
        QTest::newRow("a KVM's power button") << "power" << "kvmd" << "atx_power" << "";
        QTest::newRow("a VNC server's power button")
            << vnc << "vnc" << "atx_power" << "Not sent: a VNC server has no power buttons.";
        QTest::newRow("a KVM without a power board")
            << "" << "kvmd" << "atx_reset" << "Not sent: it has no power buttons that Zorv can press.";
        QTest::newRow("what the KVM refuses now, in its words")
            << "power refuses=atx_power" << "kvmd" << "atx_power" << "Not sent: no atx_power";
        QTest::newRow("a server switched on") << "controller power" << "redfish" << "power_on" << "";
        QTest::newRow("a KVM switched on")
            << "power" << "kvmd" << "power_on" << "Not sent: a KVM switches its machine on and off with its power button.";
        QTest::newRow("a VNC server's jiggler") << vnc << "vnc" << "jiggler_on" << "Not sent: it has no mouse jiggler.";
        QTest::newRow("keys to a VNC server") << vnc << "vnc" << "ctrl_alt_del" << "";
    }
    // What a run over several machines says of one it does not send to is true of that machine.
    void whyAMachineCannot()
    {
        QFETCH(QString, machine);
        QFETCH(QString, kind);
        QFETCH(QString, action);
        MenuTarget target = targetOf(machine);
        target.machine.kind = kind;
        QTEST(ui::whyItCannot({target.machine, target.status ? &*target.status : nullptr}, core::Action(action)), "why");
    }

    void severalQuestionsNameTheCount()
    {
        QList<MenuTarget> three{targetOf({}, 0), targetOf({}, 1), targetOf({}, 2)};
        const ActionMenu menu = ui::menuForMachines(three);
        QCOMPARE(ui::findRow(menu, QStringLiteral("reboot"))->ask->heading, QStringLiteral("Reboot 3 KVMs?"));
        QCOMPARE(ui::findRow(menu, QStringLiteral("power:jiggler_on"))->ask->heading,
                 QStringLiteral("Keep awake on 3 KVMs?"));
    }
    // No saved actions yet: the note says where they are added, this PC's settings for its own
    // wall, the server's page for a server's.
    void emptySavedActionsSayWhereTheyAreAdded_data()
    {
        QTest::addColumn<bool>("here");
        QTest::addColumn<QString>("note");
        QTest::newRow("this PC") << true << QStringLiteral("None yet. Add some in Settings → Saved actions.");
        QTest::newRow("a server")
            << false << QStringLiteral("None yet. An admin can add some on the page, under Settings → Actions.");
    }

    void emptySavedActionsSayWhereTheyAreAdded()
    {
        QFETCH(bool, here);
        QFETCH(QString, note);
        MenuTarget one = targetOf(QStringLiteral("enlarged"));
        one.savedHere = here;
        QList<MenuTarget> two{one, targetOf({}, 1)};
        two.last().savedHere = here;
        for (const ActionMenu& menu : {ui::menuForMachine(one), ui::menuForMachines(two)}) {
            const auto saved = std::find_if(menu.sections.cbegin(), menu.sections.cend(),
                                            [](const ActionMenu::Section& s) { return s.title == u"Your actions"; });
            QVERIFY(saved != menu.sections.cend());
            QCOMPARE(saved->note, note);
        }
    }
};

QTEST_GUILESS_MAIN(TestMachineMenu)
#include "tst_machine_menu.moc"
