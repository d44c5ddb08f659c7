#include "ui/actions/machine_menu.h"

#include "ui/actions/key_names.h"
#include "ui/actions/words.h"
#include "ui/wall/wall_card.h"

#include <algorithm>

namespace zorv::ui {

namespace {

MachineEntry entryOf(const MenuTarget& target)
{
    return {target.machine, target.status ? &*target.status : nullptr};
}

struct Preset {
    const char* icon;
    const char* words;
    const char* keys;
    bool asks;
    bool danger;
};

const Preset keyPresets[] = {
    {"sun", QT_TRANSLATE_NOOP("Actions", "Wake screen"), "ShiftLeft", false, false},
    {"command", QT_TRANSLATE_NOOP("Actions", "Ctrl+Alt+Del"), "ControlLeft,AltLeft,Delete", true, false},
    {"lock", QT_TRANSLATE_NOOP("Actions", "Lock screen"), "MetaLeft,KeyL", false, false},
    {"activity", QT_TRANSLATE_NOOP("Actions", "Task Manager"), "ControlLeft,ShiftLeft,Escape", false, false},
    {"grid", QT_TRANSLATE_NOOP("Actions", "Show desktop"), "MetaLeft,KeyD", false, false},
    {"enter", QT_TRANSLATE_NOOP("Actions", "Enter"), "Enter", false, false},
    {"chevronLeft", QT_TRANSLATE_NOOP("Actions", "Esc"), "Escape", false, false},
    {"x", QT_TRANSLATE_NOOP("Actions", "Close window"), "AltLeft,F4", true, true},
};

ActionMenu::Row plainRow(const QString& id, const QString& icon, const QString& label, const QString& hint = {})
{
    ActionMenu::Row row;
    row.id = id;
    row.icon = icon;
    row.label = label;
    row.hint = hint;
    return row;
}

Ask wordAsk(const QString& title, const char* word, const QString& doneText, const QString& machineName)
{
    return makeAsk(title, core::Action(QString::fromLatin1(word)), doneText, machineName);
}

ActionMenu::Row jigglerOn(const QString& name)
{
    return askRow(QStringLiteral("power:jiggler_on"), QStringLiteral("coffee"),
                  wordAsk(actionsText("Keep awake"), "jiggler_on", actionsText("mouse jiggler on"), name), {});
}

ActionMenu::Row jigglerOff(const QString& name)
{
    return askRow(QStringLiteral("power:jiggler_off"), QStringLiteral("moon"),
                  wordAsk(actionsText("Allow sleep"), "jiggler_off", actionsText("mouse jiggler off"), name), {});
}

// `servers`: of picked machines, for the servers among them; the question names them so.
ActionMenu::Row powerOnRow(bool servers, const QString& name)
{
    Ask ask = powerAsk(servers ? actionsText("Power on (servers)") : actionsText("Power on"), QStringLiteral("power_on"),
                       actionsText("switched on"),
                       actionsText("Switches on what is off. A server that is on already is left as it is."), false,
                       name);
    ask.heading = servers ? actionsText("Power on the servers among %1?").arg(name)
                          : actionsText("Power on %1?").arg(name);
    return askRow(QStringLiteral("power:power_on"), QStringLiteral("power"), ask, {});
}

ActionMenu::Row powerOffRow(bool servers, const QString& name)
{
    Ask ask = powerAsk(servers ? actionsText("Shut down (servers)") : actionsText("Shut down"),
                       QStringLiteral("power_off"), actionsText("asked to shut down"),
                       actionsText("Asks the operating system to shut down. A server that is off already is left as "
                                   "it is."),
                       false, name);
    ask.heading = servers ? actionsText("Shut down the servers among %1?").arg(name)
                          : actionsText("Shut down %1?").arg(name);
    return askRow(QStringLiteral("power:power_off"), QStringLiteral("moon"), ask, {});
}

ActionMenu::Row atxPowerRow(const QString& name)
{
    return askRow(QStringLiteral("power:atx_power"), QStringLiteral("power"),
                  powerAsk(actionsText("Press power button"), QStringLiteral("atx_power"),
                           actionsText("power button pressed"),
                           actionsText("A short press turns the computer on, or asks a running system to shut down."),
                           false, name),
                  {});
}

ActionMenu::Row atxLongRow(const QString& name)
{
    return askRow(QStringLiteral("power:atx_power_long"), QStringLiteral("power"),
                  powerAsk(actionsText("Hold power button"), QStringLiteral("atx_power_long"),
                           actionsText("power button held"),
                           actionsText("A long press cuts the power. Unsaved work is lost."), true, name),
                  {});
}

ActionMenu::Row atxResetRow(const QString& name)
{
    return askRow(QStringLiteral("power:atx_reset"), QStringLiteral("rotate"),
                  powerAsk(actionsText("Press reset button"), QStringLiteral("atx_reset"),
                           actionsText("reset button pressed"), actionsText("A hard reset. Unsaved work is lost."),
                           true, name),
                  {});
}

ActionMenu::Row lightRow(bool on, const QString& name)
{
    if (on)
        return askRow(QStringLiteral("light:on"), QStringLiteral("sun"),
                      wordAsk(actionsText("Locator light on"), "locate_on", actionsText("locator light on"), name), {});
    return askRow(QStringLiteral("light:off"), QStringLiteral("moon"),
                  wordAsk(actionsText("Locator light off"), "locate_off", actionsText("locator light off"), name), {});
}

QString locatorNote()
{
    return actionsText("The light on the machine itself, front and back, for whoever is standing in front of the rack.");
}

bool locatorKnown(const core::Status& status)
{
    return status.server && status.server->locator.has_value();
}

} // namespace

std::optional<ActionMenu::Row> findRow(const ActionMenu& menu, const QString& id)
{
    for (const ActionMenu::Section& section : menu.sections) {
        for (const ActionMenu::Row& row : section.rows) {
            if (row.id == id)
                return row;
        }
    }
    return std::nullopt;
}

Ask powerAsk(const QString& title, const QString& word, const QString& doneText, const QString& warning, bool danger,
             const QString& machineName)
{
    Ask ask = makeAsk(title, core::Action(word), doneText, machineName);
    ask.danger = danger;
    ask.asks = true;
    ask.losesWork = true;
    ask.warning = warning;
    return ask;
}

ActionMenu::Row askRow(const QString& id, const QString& icon, const Ask& ask, const QString& hint)
{
    ActionMenu::Row row = plainRow(id, icon, ask.title, hint);
    row.danger = ask.danger;
    row.ask = ask;
    return row;
}

ActionMenu::Section keyboardSection(const QString& machineName)
{
    ActionMenu::Section section;
    section.title = actionsText("Keyboard");
    for (const Preset& preset : keyPresets) {
        const QString chord = QString::fromLatin1(preset.keys);
        const QString read = keysLabel(chord);
        const QString title = actionsText(preset.words);
        Ask ask = makeAsk(title, core::Action::keys(chord), actionsText("%1 sent").arg(read), machineName);
        ask.asks = preset.asks;
        ask.danger = preset.danger;
        section.rows.append(askRow(QStringLiteral("keys:") + chord, QString::fromLatin1(preset.icon), ask,
                                   read == title ? QString() : read));
    }
    section.rows.append(plainRow(QStringLiteral("sendKeys"), QStringLiteral("command"), actionsText("Send keys…")));
    section.rows.append(plainRow(QStringLiteral("typeText"), QStringLiteral("type"), actionsText("Type text…")));
    return section;
}

ActionMenu::Section savedSection(const QList<core::SavedAction>& saved, const QString& machineName, bool here)
{
    ActionMenu::Section section;
    section.title = actionsText("Your actions");
    for (const core::SavedAction& one : saved) {
        const bool types = one.kind == core::ActionKind::Text;
        Ask ask = makeAsk(one.name, core::Action::custom(one), actionsText("%1 sent").arg(one.name), machineName);
        ask.asks = one.danger || types;
        ask.danger = one.danger;
        ask.losesWork = types;
        section.rows.append(askRow(QStringLiteral("saved:") + one.id, types ? QStringLiteral("type") : QStringLiteral("star"),
                                   ask, types ? QString() : keysLabel(one.keys)));
    }
    if (saved.isEmpty())
        section.note = here ? actionsText("None yet. Add some in Settings → Saved actions.")
                            : actionsText("None yet. An admin can add some on the page, under Settings → Actions.");
    return section;
}

ActionMenu::Section deviceSection(bool forController, const QString& machineName)
{
    ActionMenu::Section section;
    section.title = forController ? actionsText("This controller") : actionsText("This KVM");
    Ask ask = makeAsk(forController ? actionsText("Restart controller") : actionsText("Reboot KVM"),
                      core::Action(QStringLiteral("reboot")),
                      forController ? actionsText("restarting") : actionsText("rebooting"), machineName);
    ask.asks = true;
    ask.danger = true;
    ask.heading = forController ? actionsText("Restart the management controller of %1?").arg(machineName)
                                : actionsText("Reboot %1?").arg(machineName);
    ask.warning = forController ? actionsText("This restarts the management controller, not the server, which keeps "
                                              "running. The controller is away for a minute or two.")
                                : actionsText("This restarts the KVM itself, not the computer. Anyone using its "
                                              "console is disconnected for about a minute.");
    section.rows.append(askRow(QStringLiteral("reboot"), QStringLiteral("rotate"), ask, {}));
    return section;
}

ActionMenu::Section locatorSection(bool lightOn, const QString& machineName)
{
    ActionMenu::Section section;
    section.title = actionsText("Find it in the rack");
    section.rows.append(lightRow(!lightOn, machineName));
    section.note = locatorNote();
    return section;
}

void addFingerbotRows(ActionMenu::Section& section, const QString& machineName)
{
    section.rows.append(askRow(
        QStringLiteral("power:fingerbot_power"), QStringLiteral("power"),
        powerAsk(actionsText("Press with Fingerbot"), QStringLiteral("fingerbot_power"),
                 actionsText("pressed by the Fingerbot"),
                 actionsText("The Fingerbot presses the power button for half a second: a computer that is off comes "
                             "on, a running system is asked to shut down."),
                 false, machineName),
        {}));
    section.rows.append(askRow(
        QStringLiteral("power:fingerbot_power_long"), QStringLiteral("power"),
        powerAsk(actionsText("Hold with Fingerbot"), QStringLiteral("fingerbot_power_long"),
                 actionsText("held by the Fingerbot"),
                 actionsText("The Fingerbot holds the power button for 8 seconds, which cuts the power. Unsaved work "
                             "is lost."),
                 true, machineName),
        {}));
}

ActionMenu::Section portsSection(const MenuTarget& target, const core::Status& status)
{
    ActionMenu::Section section;
    section.title = actionsText("Computer on screen");
    for (int i = 0; i < status.ports.list.size(); ++i) {
        const core::KvmPort& port = status.ports.list.at(i);
        QString hint;
        if (i == status.ports.active)
            hint = actionsText("on screen");
        else if (port.signal == false)
            hint = actionsText("empty");
        else if (port.name.isEmpty())
            hint = actionsText("switch");
        else
            hint = actionsText("port %1").arg(i + 1);
        ActionMenu::Row row = plainRow(QStringLiteral("port:%1").arg(i), QStringLiteral("system"), portText(port, i), hint);
        row.enabled = i != status.ports.active;
        row.ask = portAsk(target.machine, status, i);
        section.rows.append(row);
    }
    section.note = actionsText("This KVM shows one computer at a time. Switching takes a few seconds and also changes "
                               "a monitor plugged into the KVM. Keys and text go to the computer on screen.");
    return section;
}

ActionMenu::Row biosSetupRow(const QString& machineName, bool restarts)
{
    Ask ask = makeAsk(actionsText("Start into BIOS setup"), core::Action(QStringLiteral("bios_setup")),
                      actionsText("starting into BIOS setup"), machineName);
    ask.asks = true;
    ask.danger = restarts;
    ask.heading = restarts ? actionsText("%1 will restart now and start straight into its BIOS setup screen, once. Any "
                                         "unsaved work on it is lost. Its large view opens so you can watch the setup.")
                                 .arg(machineName)
                           : actionsText("%1 will be switched on and start straight into its BIOS setup screen, once. "
                                         "Its large view opens so you can watch the setup.")
                                 .arg(machineName);
    ask.yes = restarts ? actionsText("Restart into setup") : actionsText("Switch on into setup");
    ActionMenu::Row row = askRow(QStringLiteral("power:bios_setup"), QStringLiteral("sliders"), ask,
                                 restarts ? actionsText("restart") : actionsText("power on"));
    row.danger = true;
    return row;
}

ActionMenu::Section powerSection(const MenuTarget& target, const core::Status& status)
{
    const QString& name = target.machine.name;
    const bool live = target.machine.picture;
    const bool power = status.atx.enabled;
    const std::optional<bool> reading = status.atx.power;
    ActionMenu::Section section;
    section.title = actionsText("Power");
    if (live) {
        section.rows.append(jigglerOn(name));
        section.rows.append(jigglerOff(name));
    }
    if (power && !live && reading != true)
        section.rows.append(powerOnRow(false, name));
    if (power && !live && reading != false)
        section.rows.append(powerOffRow(false, name));
    // What the device is known to refuse now is not offered; the section says why.
    const QString pressRefused = status.refuses.value(QStringLiteral("atx_power"));
    if (power && live && pressRefused.isEmpty())
        section.rows.append(atxPowerRow(name));
    else if (power && live)
        section.note = pressRefused;
    if (power) {
        section.rows.append(atxLongRow(name));
        section.rows.append(atxResetRow(name));
    }
    if (power && machineOffers(target, QStringLiteral("bios_setup")))
        section.rows.append(biosSetupRow(name, reading != false));
    const bool fingerbot = machineOffers(target, QStringLiteral("fingerbot"));
    if (fingerbot) {
        addFingerbotRows(section, name);
        if (status.refuses.contains(QStringLiteral("fingerbot_power"))) {
            section.rows.removeIf([](const ActionMenu::Row& row) { return row.id == u"power:fingerbot_power"; });
            section.note = status.refuses.value(QStringLiteral("fingerbot_power"));
        }
    }
    for (const core::WakeTarget& wake : target.wakeTargets) {
        Ask ask = makeAsk(actionsText("Wake %1").arg(wake.name.isEmpty() ? wake.mac : wake.name),
                          core::Action::wake(wake.mac), actionsText("Wake-on-LAN sent"), name);
        ask.asks = true;
        section.rows.append(askRow(QStringLiteral("wake:") + wake.mac, QStringLiteral("activity"), ask, {}));
    }
    // Where the device says why it takes no press now, that is said, not that it has no board.
    if (!power && !fingerbot)
        section.note = !pressRefused.isEmpty()
                           ? pressRefused
                           : actionsText("Power and reset buttons appear here when the KVM has an ATX power board, or "
                                         "a Fingerbot paired with it.");
    return section;
}

bool machineOffers(const MenuTarget& target, const QString& word)
{
    if (actionListInForce(target))
        return core::allowsAction(target.machine, target.status ? &*target.status : nullptr, word);
    if (!target.status)
        return false;
    if (word == u"fingerbot")
        return target.status->fingerbot.has_value();
    if (word == u"media")
        return target.status->media_offered || target.status->media.has_value();
    return false;
}

bool actionListInForce(const MenuTarget& target)
{
    return target.machine.can.has_value() || (target.status && target.status->can.has_value());
}

void keepAllowedRows(ActionMenu& menu, const QList<MenuTarget>& targets)
{
    for (ActionMenu::Section& section : menu.sections) {
        section.rows.removeIf([&](const ActionMenu::Row& row) {
            for (const MenuTarget& target : targets) {
                if (rowAllowed(entryOf(target), row))
                    return false;
            }
            return true;
        });
    }
    menu.sections.removeIf([](const ActionMenu::Section& section) { return section.rows.isEmpty(); });
}

void keepRowsSomeCanTake(ActionMenu& menu, const QList<MenuTarget>& targets)
{
    const QString power = actionsText("Power");
    QList<ActionMenu::Section> kept;
    for (ActionMenu::Section& section : menu.sections) {
        const qsizetype before = section.rows.size();
        section.rows.removeIf([&](const ActionMenu::Row& row) {
            return row.ask && std::none_of(targets.cbegin(), targets.cend(), [&](const MenuTarget& target) {
                return whyItCannot(entryOf(target), row.ask->action).isEmpty();
            });
        });
        // A section whose every row went goes with them, the power section apart, which says so;
        // one that had only its note stays.
        const bool emptied = before > 0 && section.rows.isEmpty();
        if (emptied && section.title != power)
            continue;
        if (emptied && section.note.isEmpty())
            section.note = actionsText("None of the selected KVMs can take a power button now.");
        kept.append(std::move(section));
    }
    menu.sections = std::move(kept);
}

ActionMenu menuForMachine(const MenuTarget& target)
{
    const MachineEntry entry = entryOf(target);
    const core::Status status = statusOrDefault(entry);
    const core::Machine& machine = target.machine;
    ActionMenu menu;
    menu.title = machine.name;
    QStringList about;
    for (const QString& part : {machine.host, status.about.model, status.about.version}) {
        if (!part.isEmpty())
            about.append(part);
    }
    menu.about = about.join(QStringLiteral(" \u00B7 "));
    const WallCard card = machineCard(machine, entry.status, 0, false, {});
    if (card.status != u"online")
        menu.warning = card.text.isEmpty() ? card.label : card.text;
    if (machineOffers(target, QStringLiteral("fingerbot")) && status.fingerbot && status.fingerbot->low
        && status.fingerbot->battery)
        menu.battery = actionsText("The battery of its Fingerbot is low (%1 %). A press may fail: charge it.")
                           .arg(*status.fingerbot->battery);
    if (machine.kind == u"jetkvm")
        menu.kindNote = actionsText("A JetKVM shows its picture to one viewer at a time. Opening its console takes "
                                    "the picture from this wall until you choose Show here on the tile. Text is typed "
                                    "in the keyboard layout set on its own page.");

    ActionMenu::Section first;
    if (!machine.open_url.isEmpty()) {
        const bool signedIn = status.console && core::allowsAction(machine, &status, QStringLiteral("console"));
        first.rows.append(plainRow(QStringLiteral("console"), QStringLiteral("external"), actionsText("Open console"),
                                   signedIn ? actionsText("signed in") : QString()));
    }
    if (!target.enlarged)
        first.rows.append(plainRow(QStringLiteral("enlarge"), QStringLiteral("maximize"), actionsText("Enlarge")));
    if (machine.in_the_clear.has_value())
        first.rows.append(plainRow(QStringLiteral("edit"), QStringLiteral("sliders"), actionsText("Edit…")));
    if (target.media && machineOffers(target, QStringLiteral("media")))
        first.rows.append(plainRow(QStringLiteral("media"), QStringLiteral("disc"), actionsText("Media…")));
    if (!first.rows.isEmpty())
        menu.sections.append(first);
    if (const auto view = viewSection(entry))
        menu.sections.append(*view);
    if (!status.ports.list.isEmpty())
        menu.sections.append(portsSection(target, status));
    if (keysOrTextAllowed(entry)) {
        menu.sections.append(keyboardSection(machine.name));
        menu.sections.append(savedSection(target.saved, machine.name, target.savedHere));
    }
    menu.sections.append(powerSection(target, status));
    if (locatorKnown(status))
        menu.sections.append(locatorSection(*status.server->locator, machine.name));
    if (core::allowsAction(machine, &status, QStringLiteral("reboot")))
        menu.sections.append(deviceSection(!machine.picture, machine.name));
    if (actionListInForce(target))
        keepAllowedRows(menu, {target});
    return menu;
}

ActionMenu menuForMachines(const QList<MenuTarget>& targets)
{
    const int n = static_cast<int>(targets.size());
    const QString name = kvmsText(n);
    bool noneLive = true;
    bool someNotLive = false;
    bool somePower = false;
    bool someLivePower = false;
    bool someLocator = false;
    bool someFingerbot = false;
    bool someKeys = false;
    bool someList = false;
    bool someReboot = false;
    for (const MenuTarget& target : targets) {
        const MachineEntry entry = entryOf(target);
        const bool live = target.machine.picture;
        const bool power = target.status && target.status->atx.enabled;
        noneLive = noneLive && !live;
        someNotLive = someNotLive || !live;
        somePower = somePower || power;
        someLivePower = someLivePower || (live && power);
        someLocator = someLocator || (target.status && locatorKnown(*target.status));
        someFingerbot = someFingerbot || machineOffers(target, QStringLiteral("fingerbot"));
        someKeys = someKeys || keysOrTextAllowed(entry);
        someList = someList || actionListInForce(target);
        someReboot = someReboot || core::allowsAction(target.machine, entry.status, QStringLiteral("reboot"));
    }

    ActionMenu menu;
    menu.title = actionsText("%1 KVMs selected").arg(n);
    menu.about = actionsText("The action you choose runs on every selected KVM. You are asked to confirm first.");
    if (someKeys) {
        menu.sections.append(keyboardSection(name));
        if (!targets.isEmpty() && !targets.first().severalSources)
            menu.sections.append(savedSection(targets.first().saved, name, targets.first().savedHere));
    }
    ActionMenu::Section power;
    power.title = actionsText("Power");
    if (!noneLive) {
        power.rows.append(jigglerOn(name));
        power.rows.append(jigglerOff(name));
    }
    if (somePower && someNotLive) {
        power.rows.append(powerOnRow(!noneLive, name));
        power.rows.append(powerOffRow(!noneLive, name));
    }
    if (someLivePower)
        power.rows.append(atxPowerRow(name));
    if (somePower) {
        power.rows.append(atxLongRow(name));
        power.rows.append(atxResetRow(name));
    }
    if (someFingerbot)
        addFingerbotRows(power, name);
    if (!somePower && !someFingerbot)
        power.note = actionsText("None of the selected KVMs has an ATX power board or a Fingerbot, so there are no "
                                 "power buttons.");
    menu.sections.append(power);
    if (someLocator) {
        ActionMenu::Section locator;
        locator.title = actionsText("Find it in the rack");
        locator.rows.append(lightRow(true, name));
        locator.rows.append(lightRow(false, name));
        locator.note = locatorNote();
        menu.sections.append(locator);
    }
    ActionMenu::Section device = deviceSection(noneLive, name);
    device.title = noneLive ? actionsText("The controllers themselves") : actionsText("The KVMs themselves");
    if (someReboot)
        menu.sections.append(device);
    if (someList)
        keepAllowedRows(menu, targets);
    keepRowsSomeCanTake(menu, targets);
    return menu;
}

} // namespace zorv::ui
