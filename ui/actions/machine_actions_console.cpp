#include "ui/actions/machine_actions.h"

#include "core/wall/picture_rules.h"
#include "core/wall/wall_source.h"
#include "ui/actions/actions_view.h"
#include "ui/actions/open_address.h"
#include "ui/actions/words.h"
#include "ui/wall/wall_card.h"
#include "ui/wall/wall_machines.h"

namespace zorv::ui {

void MachineActions::openConsole(const QString& key)
{
    const core::Machine* found = onWall(key);
    const Reached route = machines.reached(key);
    if (!found || found->open_url.isEmpty() || route.isEmpty())
        return;
    const core::Machine machine = *found;
    const core::Status* status = statusOf(key);
    const bool ask = sources.value(route.sourceKey).allows && status && status->console
                     && allows(key, QStringLiteral("console"));
    if (!ask) {
        openInBrowser(machine, machine.open_url);
        return;
    }
    if (consoleAsking)
        return;
    consoleAsking = true;
    consoleSource = route.sourceKey;
    const int notice = startWorking(actionsText("%1: %2…").arg(machine.name, actionsText("Open console")), route.sourceKey);
    QPointer<MachineActions> self(this);
    const quint64 token = sources.value(route.sourceKey).token;
    route.source->askConsole(route.id, [self, machine, route, token, notice](base::Result<QUrl> got) {
        if (!self || !self->tokenHolds(route.sourceKey, token))
            return;
        self->consoleAsking = false;
        self->endWorking(notice);
        if (!got.ok()) {
            self->view.notices()->tell(Notices::Error,
                                       QStringLiteral("%1: %2").arg(machine.name, got.error().messageText()));
        } else if (sameServer(got.value(), machine.open_url)) {
            self->openInBrowser(machine, got.value());
        } else {
            self->view.notices()->tell(Notices::Error, actionsText("%1: the server named a console that is not this "
                                                                   "machine's. Nothing was opened.")
                                                           .arg(machine.name));
        }
    });
}

void MachineActions::openInBrowser(const core::Machine& machine, const QUrl& address)
{
    const QString name = machine.name;
    hand(openUrlOf(address), actionsText("%1: its console opens in your browser…").arg(name),
         actionsText("%1: no browser could be opened for its console.").arg(name));
}

void MachineActions::openServerPage(const QUrl& address)
{
    hand(openUrlOf(address), actionsText("The Zorv page opens in your browser…"),
         actionsText("No browser could be opened for the Zorv page."));
}

void MachineActions::hand(const QUrl& address, const QString& opening, const QString& couldNot)
{
    if (address.isEmpty() || !opener) {
        view.notices()->tell(Notices::Error, couldNot);
        return;
    }
    view.notices()->tell(Notices::Info, opening);
    QPointer<MachineActions> self(this);
    opener(address, [self, couldNot](bool opened) {
        if (self && !opened)
            self->view.notices()->tell(Notices::Error, couldNot);
    });
}

void MachineActions::putInView(const core::Machine& machine, const QString& word)
{
    const Reached route = machines.reached(machine.id);
    if (route.isEmpty() || !sources.value(route.sourceKey).allows || !core::isPictureView(word) || viewAsking)
        return;
    viewAsking = true;
    const int notice = startWorking(actionsText("%1: %2…").arg(machine.name, pictureModeText(word)), route.sourceKey);
    QPointer<MachineActions> self(this);
    const quint64 token = sources.value(route.sourceKey).token;
    route.source->setView(route.id, word, [self, machine, route, token, notice](base::Result<QString> got) {
        if (!self)
            return;
        self->viewAsking = false;
        if (!self->tokenHolds(route.sourceKey, token))
            return;
        self->endWorking(notice);
        if (!got.ok()) {
            self->view.notices()->tell(Notices::Error,
                                       QStringLiteral("%1: %2").arg(machine.name, got.error().messageText()));
            return;
        }
        self->view.notices()->tell(Notices::Ok, QStringLiteral("%1: %2").arg(machine.name, pictureModeText(got.value())));
        if (self->menuMachine == machine.id)
            self->closeMenu();
        self->machines.askSoon(machine.id);
    });
}

void MachineActions::takeCardAction(const QString& key)
{
    const core::Machine* found = onWall(key);
    const Reached route = machines.reached(key);
    if (!found || route.isEmpty() || !sources.value(route.sourceKey).allows)
        return;
    const core::Machine machine = *found;
    const core::Status* status = statusOf(key);
    const int level = statusLevel(machine, status);
    if (level == 3) {
        Ask ask;
        ask.title = actionsText("Show here");
        ask.action = core::Action(QStringLiteral("resume"));
        ask.doneText = actionsText("shown here");
        ask.asks = true;
        ask.heading = actionsText("Show %1 here?").arg(machine.name);
        ask.warning = actionsText("Whoever has its console open is disconnected from it.");
        sendOrAsk(machine, ask, false, std::nullopt);
    } else if (level == 4) {
        const QString number = status ? status->asked_about : QString();
        Ask ask;
        ask.title = actionsText("Is it this server?");
        ask.action = core::Action(QStringLiteral("its_server"));
        ask.action.typed = number;
        ask.doneText = actionsText("known by its number from now on");
        ask.asks = true;
        ask.heading = actionsText("Is the server that answers now at %1's place the server you added as %1?")
                          .arg(machine.name);
        ask.warning = actionsText(
            "It gives a number of its own now (its UUID), and gave none when its card was added. Say yes only if you "
            "know it is that server: the card then knows it by that number, and its power buttons, its BIOS setup and "
            "its console go to it. If it is another computer, say no: the card then refuses it, on or off. To take "
            "your own server there after that, once it stands there again, switch it on from its BMC's own page, then "
            "change the card and type its password; or remove the card and add it again.");
        ask.detail = status ? status->server_says : QString();
        ask.yes = actionsText("Yes, it is");
        ask.no = actionsText("No");
        core::Action no(QStringLiteral("not_its_server"));
        no.typed = number;
        ask.noAction = no;
        sendOrAsk(machine, ask, false, std::nullopt);
    } else if (level == 1 || level == 2) {
        Q_EMIT view.editAsked(route.id, level == 2);
    }
}

void MachineActions::switchPort(const QString& key, int port)
{
    const core::Machine* found = onWall(key);
    const Reached route = machines.reached(key);
    const core::Status* status = statusOf(key);
    if (!found || route.isEmpty() || !sources.value(route.sourceKey).allows || !status || status->ports.active == port)
        return;
    if (const std::optional<Ask> ask = portAsk(*found, *status, port))
        sendOrAsk(*found, *ask, false, std::nullopt);
}

} // namespace zorv::ui
