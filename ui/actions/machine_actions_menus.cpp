#include "ui/actions/machine_actions.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/wall/wall_source.h"
#include "ui/actions/actions_view.h"
#include "ui/actions/control_for_actions.h"
#include "ui/actions/machine_menu.h"
#include "ui/actions/words.h"
#include "ui/wall/wall_card.h"
#include "ui/wall/wall_machines.h"
#include "ui/wall/wall_model.h"
#include "ui/wall/wall_view.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace zorv::ui {

namespace {

// The source key of this PC's own wall.
const QString thisPc = QStringLiteral("pc");

QString base36(quint64 value)
{
    return QString::number(value, 36);
}

} // namespace

void MachineActions::open(const QString& key)
{
    const core::Machine* machine = onWall(key);
    const Reached route = machines.reached(key);
    if (!machine || route.isEmpty() || !sources.value(route.sourceKey).allows)
        return;
    const core::Machine shown = *machine;
    closeMenu();
    menuMachine = key;
    menuSource = route.sourceKey;
    place = route.sourceKey;
    showMenu();
    askForSaved(route.source, route.sourceKey);
    if (shown.picture && allows(key, QStringLiteral("wol"))) {
        QPointer<MachineActions> self(this);
        const quint64 token = sources.value(route.sourceKey).token;
        route.source->askWakeTargets(route.id, [self, key, route, token](base::Result<QList<core::WakeTarget>> got) {
            if (!self || !self->tokenHolds(route.sourceKey, token) || self->menuMachine != key || !got.ok())
                return;
            self->wakeTargets = got.value();
            self->showMenu();
        });
    }
}

void MachineActions::askForSaved(core::WallSource* source, const QString& sourceKey)
{
    QPointer<MachineActions> self(this);
    const quint64 token = entryFor(sourceKey).token;
    source->askSavedActions([self, sourceKey, token](base::Result<QList<core::SavedAction>> got) {
        if (!self || !self->tokenHolds(sourceKey, token) || !got.ok())
            return;
        self->entryFor(sourceKey).saved = got.value();
        self->showMenu();
    });
}

void MachineActions::showMenu()
{
    if (!picked.isEmpty()) {
        menuForPicked();
        return;
    }
    if (menuMachine.isEmpty())
        return;
    const core::Machine* machine = onWall(menuMachine);
    if (!machine) {
        closeMenu();
        return;
    }
    MenuTarget target;
    target.machine = *machine;
    if (const core::Status* status = statusOf(menuMachine))
        target.status = *status;
    if (place) {
        target.saved = sources.value(*place).saved;
        target.savedHere = *place == thisPc;
    }
    target.wakeTargets = wakeTargets;
    target.enlarged = wall.enlarged() == menuMachine;
    target.media = mediaPlaceOf(menuMachine) != nullptr;
    menu = menuForMachine(target);
    view.setMenu(menuMap(menu));
}

void MachineActions::menuForPicked()
{
    QList<MenuTarget> targets;
    targets.reserve(picked.size());
    for (const core::Machine& machine : machines.machines()) {
        if (!picked.contains(machine.id))
            continue;
        MenuTarget target;
        target.machine = machine;
        if (const core::Status* status = statusOf(machine.id))
            target.status = *status;
        if (place) {
            target.saved = sources.value(*place).saved;
            target.savedHere = *place == thisPc;
        }
        target.severalSources = !place.has_value();
        targets.append(std::move(target));
    }
    if (targets.size() < 2) {
        closeMenu();
        return;
    }
    menu = menuForMachines(targets);
    view.setMenu(menuMap(menu));
}

void MachineActions::closeMenu()
{
    if ((question && question->fromMenu) || pendingRun) {
        question.reset();
        pendingRun.reset();
        view.setQuestion({});
    }
    menuMachine.clear();
    menuSource.clear();
    picked.clear();
    pickedSources.clear();
    place.reset();
    menu = {};
    wakeTargets.clear();
    busySend = 0;
    view.setBusy(false);
    view.setMenu({});
}

void MachineActions::takeChoice(const QString& id)
{
    if (!picked.isEmpty()) {
        severalChoice(id);
        return;
    }
    if (menuMachine.isEmpty() || view.busy())
        return;
    const std::optional<ActionMenu::Row> row = findRow(menu, id);
    const core::Machine* found = onWall(menuMachine);
    if (!row || !found || !row->enabled)
        return;
    const core::Machine machine = *found;
    if (row->ask) {
        sendOrAsk(machine, *row->ask, true, place);
        return;
    }
    if (id == u"console") {
        openConsole(machine.id);
    } else if (id == u"enlarge") {
        closeMenu();
        wall.enlarge(machine.id);
    } else if (id == u"edit") {
        closeMenu();
        const Reached route = machines.reached(machine.id);
        if (!route.isEmpty())
            Q_EMIT view.editAsked(route.id, false);
    } else if (id == u"sendKeys") {
        openForm(machine, QStringLiteral("keys"));
    } else if (id == u"typeText") {
        openForm(machine, QStringLiteral("text"));
    } else if (id == u"media") {
        openMedia(machine);
    } else if (id.startsWith(QLatin1String("view:"))) {
        putInView(machine, id.mid(5));
    }
}

void MachineActions::severalChoice(const QString& id)
{
    if (view.busy())
        return;
    const std::optional<ActionMenu::Row> row = findRow(menu, id);
    QList<core::Machine> targets;
    for (const core::Machine& machine : machines.machines()) {
        if (picked.contains(machine.id))
            targets.append(machine);
    }
    if (!row || !row->enabled || targets.size() < 2 || runUnderWay())
        return;
    if (row->ask) {
        askRun(targets, *row->ask, place);
        return;
    }
    if (id != u"sendKeys" && id != u"typeText")
        return;
    const QString kind = id == u"sendKeys" ? QStringLiteral("keys") : QStringLiteral("text");
    closeMenu();
    form = {};
    form.kind = kind;
    form.targets = targets;
    for (const core::Machine& machine : std::as_const(targets))
        form.sourceKeys.insert(machines.reached(machine.id).sourceKey);
    view.setForm(formMap({}));
}

void MachineActions::openForm(const core::Machine& machine, const QString& kind)
{
    if (!allows(machine.id, kind))
        return;
    closeMenu();
    if (ControlForActions* held = control(); held && kind == u"text")
        held->afterAction(machine.id);
    form = {};
    form.kind = kind;
    form.target = machine;
    form.sourceKey = machines.reached(machine.id).sourceKey;
    view.setForm(formMap({}));
}

void MachineActions::openTextForm(const QString& key)
{
    const core::Machine* machine = onWall(key);
    if (machine && mayActOn(key) && notUnderWay(*machine))
        openForm(*machine, QStringLiteral("text"));
}

void MachineActions::dropForm(bool keepControl)
{
    if (ControlForActions* held = control(); held && !keepControl && form.kind == u"text")
        held->letGo(true);
    form = {};
    view.setForm({});
}

QString MachineActions::formTargetText() const
{
    return form.target ? form.target->name : kvmsText(static_cast<int>(form.targets.size()));
}

QVariantMap MachineActions::formMap(const QString& problem) const
{
    return {{QStringLiteral("kind"), form.kind},
            {QStringLiteral("machine"), formTargetText()},
            {QStringLiteral("problem"), problem}};
}

void MachineActions::sendFormKeys(const QString& keys)
{
    if ((!form.target && form.targets.isEmpty()) || form.kind != u"keys")
        return;
    const QString problem = core::keysHoldPower(keys)
                                ? actionsText("The keyboard's Power key is not sent. A machine's power is under Power.")
                                : actionsText("Choose at least one key.");
    sendForm(keysAsk(formTargetText(), keys), problem);
}

void MachineActions::sendFormText(const QString& text, bool enter)
{
    if ((!form.target && form.targets.isEmpty()) || form.kind != u"text")
        return;
    const QString problem = text.isEmpty() ? actionsText("Enter the text to type.")
                                           : actionsText("Use at most 2,000 characters, including Enter afterwards, "
                                                         "and complete Unicode characters. Nothing was sent.");
    sendForm(textAsk(formTargetText(), text, enter), problem);
}

void MachineActions::sendForm(const std::optional<Ask>& ask, const QString& problem)
{
    if (!ask) {
        view.setForm(formMap(problem));
        return;
    }
    if (form.target) {
        const core::Machine machine = *form.target;
        dropForm(true);
        sendOrAsk(machine, *ask, false, std::nullopt);
        return;
    }
    if (runUnderWay())
        return;
    const QList<core::Machine> targets = form.targets;
    dropForm(false);
    askRun(targets, *ask, std::nullopt);
}

void MachineActions::showPicked()
{
    QStringList keys;
    for (const QString& key : wall.machines()->pickedInOrder()) {
        const Reached route = machines.reached(key);
        if (!route.isEmpty() && !sources.value(route.sourceKey).allows)
            continue;
        keys.append(key);
    }
    if (!anySourceAllows() || keys.isEmpty())
        return;
    if (keys.size() == 1) {
        open(keys.first());
        return;
    }
    closeMenu();
    picked = QSet<QString>(keys.cbegin(), keys.cend());
    QSet<QString> withRoute;
    core::WallSource* oneSource = nullptr;
    for (const QString& key : std::as_const(keys)) {
        const Reached route = machines.reached(key);
        if (route.isEmpty())
            continue;
        withRoute.insert(route.sourceKey);
        oneSource = route.source;
    }
    pickedSources = withRoute;
    if (withRoute.size() == 1)
        place = *withRoute.cbegin();
    showMenu();
    if (place && oneSource)
        askForSaved(oneSource, *place);
}

bool MachineActions::runUnderWay()
{
    if (!bulk.running())
        return false;
    view.notices()->tell(Notices::Info, actionsText("\"%1\" is still being done to several machines. Wait for it to "
                                                    "finish.")
                                            .arg(bulk.ask().title));
    return true;
}

void MachineActions::askRun(const QList<core::Machine>& targets, const Ask& ask, const std::optional<QString>& at)
{
    if (!anySourceAllows())
        return;
    PendingRun run{targets, ask, {}, at};
    QList<QuestionTarget> listed;
    int able = 0;
    for (const core::Machine& machine : targets) {
        run.sourceKeys.insert(machines.reached(machine.id).sourceKey);
        const WallCard card = machineCard(machine, statusOf(machine.id), 0, false, {});
        // A machine that cannot take it is listed as one the run passes over.
        const bool cannot = !whyItCannot({machine, statusOf(machine.id)}, ask.action).isEmpty();
        listed.append({machine.name, machine.host, card.status, cannot ? actionsText("cannot do this") : card.label});
        able += cannot ? 0 : 1;
    }
    if (able == 0) {
        view.notices()->tell(Notices::Info, actionsText("None of the selected KVMs can do this. Nothing was sent."));
        return;
    }
    pendingRun = run;
    if (!picked.isEmpty())
        view.setBusy(true);
    view.setQuestion(runQuestionMap(ask, listed, able));
}

void MachineActions::startRun(bool yes, int paceSeconds, bool ticked)
{
    const PendingRun run = *pendingRun;
    pendingRun.reset();
    view.setQuestion({});
    view.setBusy(false);
    if (!yes || (!ticked && (run.ask.danger || run.ask.losesWork)))
        return;
    QList<core::Machine> still;
    for (const core::Machine& machine : run.machines) {
        if (const core::Machine* now = onWall(machine.id))
            still.append(*now);
    }
    if (still.isEmpty() || runUnderWay())
        return;
    closeMenu();
    const quint64 random = QRandomGenerator::global()->generate();
    const QString batch = base36(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch())) + QLatin1Char('-')
                          + base36(random * 60466176ULL >> 32);
    runShown = true;
    runRoutes.clear();
    for (const core::Machine& machine : std::as_const(still))
        runRoutes.insert(machine.id, machines.reached(machine.id));
    runPlace = run.place;
    const std::optional<int> pace = paceSeconds < 0 ? std::nullopt : std::optional<int>(std::min(paceSeconds, 3600));
    bulk.begin(still, run.ask, pace, batch);
}

BulkRun::Ways MachineActions::waysOfARun()
{
    BulkRun::Ways ways;
    ways.underWay = [this](const QString& key) { return underWay.value(machines.nameFor(key)); };
    ways.markUnderWay = [this](const QString& key, const QString& title) {
        markUnderWay(key, title, runRoutes.value(key).sourceKey);
    };
    ways.clearUnderWay = [this](const QString& key) { clearUnderWay(key); };
    ways.send = [this](const core::Machine& machine, const core::Action& action,
                       std::function<void(base::Result<core::Done>)> done) {
        const Reached route = runRoutes.value(machine.id);
        const auto answerLater = [](std::function<void(base::Result<core::Done>)> callback, base::Error error) {
            QTimer::singleShot(0, [callback = std::move(callback), error = std::move(error)] { callback(error); });
        };
        if (route.isEmpty()) {
            answerLater(std::move(done), base::Error(QStringLiteral("not_found"), actionsText("Not on the wall any more.")));
            return;
        }
        if (!action.customId.isEmpty() && (!runPlace || *runPlace != route.sourceKey)) {
            answerLater(std::move(done), base::Error(QStringLiteral("another_place"),
                                                     actionsText("Not sent: this saved action is another place's.")));
            return;
        }
        if (!sources.value(route.sourceKey).allows || !allows(machine.id, capabilityOf(action))) {
            answerLater(std::move(done),
                        base::Error(QStringLiteral("not_supported"),
                                    actionsText("This machine no longer allows that action. Nothing was sent.")));
            return;
        }
        QPointer<MachineActions> self(this);
        const quint64 token = sources.value(route.sourceKey).token;
        route.source->act(route.id, action, [self, route, token, done = std::move(done)](base::Result<core::Done> got) {
            if (self && self->tokenHolds(route.sourceKey, token))
                done(std::move(got));
        });
    };
    ways.mayHaveBeenDone = [this](const core::Machine& machine, const base::Error& error) {
        const Reached route = runRoutes.value(machine.id);
        return !route.isEmpty() && route.source->saysUnreachable(route.id, error);
    };
    ways.cannot = [this](const core::Machine& machine, const core::Action& action) {
        // Only a machine of the wall, whose source lets the user act, is judged: the others
        // are refused by the send with their own words.
        const Reached route = runRoutes.value(machine.id);
        if (route.isEmpty() || !sources.value(route.sourceKey).allows || !onWall(machine.id))
            return QString();
        return whyItCannot({*onWall(machine.id), statusOf(machine.id)}, action);
    };
    ways.succeeded = [this](const core::Machine& machine, const Ask& ask) {
        machines.askSoon(machine.id);
        if (ask.action.kind == u"reboot")
            Q_EMIT restarted(machine.id);
    };
    return ways;
}

void MachineActions::runChanged()
{
    if (runShown)
        view.setRun(bulk.view());
}

void MachineActions::runFinished()
{
    if (runShown)
        return;
    const bool good = bulk.allSucceeded();
    view.notices()->tell(good ? Notices::Ok : Notices::Error,
                         QStringLiteral("%1: %2").arg(bulk.ask().title, bulk.summary()));
    bulk.clear();
    runRoutes.clear();
    runPlace.reset();
}

void MachineActions::dropRun()
{
    runShown = false;
    view.setRun({});
    if (bulk.running()) {
        bulk.stop();
        return;
    }
    bulk.clear();
    runRoutes.clear();
    runPlace.reset();
}

void MachineActions::unpickSource(const QString& sourceKey)
{
    WallModel* model = wall.machines();
    for (const QString& key : model->pickedInOrder()) {
        if (machines.reached(key).sourceKey == sourceKey)
            model->setPicked(key, false);
    }
}

void MachineActions::wallChanged()
{
    if (form.target && !onWall(form.target->id)) {
        dropForm(false);
    } else if (!form.targets.isEmpty()) {
        const bool gone = std::any_of(form.targets.cbegin(), form.targets.cend(),
                                      [this](const core::Machine& machine) { return !onWall(machine.id); });
        if (gone)
            dropForm(false);
    }
    showMenu();
}

} // namespace zorv::ui
