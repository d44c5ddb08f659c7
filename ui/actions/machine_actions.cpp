#include "ui/actions/machine_actions.h"

#include "core/wall/account.h"
#include "core/wall/wall_source.h"
#include "ui/actions/actions_view.h"
#include "ui/actions/control_for_actions.h"
#include "ui/actions/words.h"
#include "ui/wall/wall_machines.h"
#include "ui/wall/wall_view.h"

namespace zorv::ui {

namespace {

QString noNotItsServerText()
{
    return actionsText("%1: your No did not reach its card, and nothing was changed. Until it does, do not press its "
                       "buttons: say No again when the card asks, or remove the card.");
}

bool typesOrPresses(const QString& word)
{
    return word == u"text" || word == u"keys" || word == u"custom";
}

} // namespace

ControlForActions::~ControlForActions() = default;

bool rolePermitsActions(const core::Account& account)
{
    if (account.mustEnroll)
        return false;
    return account.role == u"operator" || account.role == u"admin";
}

MachineActions::MachineActions(ActionsView& view, WallView& wall, WallMachines& machines, UnderWayTable& underWay,
                               QObject* parent)
    : QObject(parent)
    , view(view)
    , wall(wall)
    , machines(machines)
    , underWay(underWay)
    , bulk(waysOfARun(), 1000)
{
    connect(&view, &ActionsView::openAsked, this, &MachineActions::open);
    connect(&view, &ActionsView::closeAsked, this, &MachineActions::closeMenu);
    connect(&view, &ActionsView::chosen, this, &MachineActions::takeChoice);
    connect(&view, &ActionsView::answered, this, &MachineActions::takeAnswer);
    connect(&view, &ActionsView::saidNo, this, &MachineActions::takeNo);
    connect(&view, &ActionsView::pickedAsked, this, &MachineActions::showPicked);
    connect(&view, &ActionsView::runStopAsked, &bulk, &BulkRun::stop);
    connect(&view, &ActionsView::runRetryAsked, &bulk, &BulkRun::retry);
    connect(&view, &ActionsView::runCloseAsked, this, &MachineActions::dropRun);
    connect(&view, &ActionsView::portAsked, this, &MachineActions::switchPort);
    connect(&view, &ActionsView::consoleAsked, this, &MachineActions::openConsole);
    connect(&view, &ActionsView::cardActionAsked, this, &MachineActions::takeCardAction);
    connect(&view, &ActionsView::keysAsked, this, &MachineActions::sendFormKeys);
    connect(&view, &ActionsView::textAsked, this, &MachineActions::sendFormText);
    connect(&view, &ActionsView::textFormAsked, this, &MachineActions::openTextForm);
    connect(&view, &ActionsView::formCloseAsked, this, [this] { dropForm(false); });
    connect(&bulk, &BulkRun::changed, this, &MachineActions::runChanged);
    connect(&bulk, &BulkRun::finished, this, &MachineActions::runFinished);
    connect(&machines, &WallMachines::wallChanged, this, &MachineActions::wallChanged);
    connect(&machines, &WallMachines::statusChanged, this, &MachineActions::showMenu);
    connect(&machines, &WallMachines::wallChanged, this, &MachineActions::followMedia);
    connect(view.media(), &MediaView::done, this, [this](const QString& key) { this->machines.askSoon(key); });
}

MachineActions::~MachineActions()
{
    if (ControlForActions* held = control())
        held->letGo(false);
    clearAllUnderWay();
    leaveMedia(std::nullopt);
}

void MachineActions::useControl(ControlForActions* control, QObject* owner)
{
    control_ = control;
    controlOwner = owner;
}

ControlForActions* MachineActions::control() const
{
    return controlOwner ? control_ : nullptr;
}

void MachineActions::setHook(Opener given)
{
    opener = std::move(given);
}

const core::Machine* MachineActions::onWall(const QString& key) const
{
    for (const core::Machine& machine : machines.machines()) {
        if (machine.id == key)
            return &machine;
    }
    return nullptr;
}

const core::Status* MachineActions::statusOf(const QString& key) const
{
    const auto found = machines.statuses().constFind(key);
    return found == machines.statuses().cend() ? nullptr : &*found;
}

bool MachineActions::tokenHolds(const QString& sourceKey, quint64 token) const
{
    const auto entry = sources.constFind(sourceKey);
    return entry != sources.cend() && entry->token == token;
}

QString MachineActions::refusalKnown(const QString& key, const core::Action& action) const
{
    const core::Status* status = statusOf(key);
    return status ? status->refuses.value(action.kind) : QString();
}

bool MachineActions::allows(const QString& key, const QString& capability) const
{
    const core::Machine* machine = onWall(key);
    return machine && core::allowsAction(*machine, statusOf(key), capability);
}

bool MachineActions::mayActOn(const QString& key) const
{
    const Reached route = machines.reached(key);
    if (route.isEmpty())
        return false;
    const auto entry = sources.constFind(route.sourceKey);
    return entry != sources.cend() && entry->allows;
}

bool MachineActions::notUnderWay(const core::Machine& machine)
{
    const auto held = underWay.constFind(machines.nameFor(machine.id));
    if (held == underWay.cend())
        return true;
    const QString title = *held;
    view.notices()->tell(Notices::Info, actionsText("%1: \"%2\" is still under way. Wait for its answer.")
                                            .arg(machine.name, title));
    return false;
}

void MachineActions::markUnderWay(const QString& key, const QString& title, const QString& sourceKey)
{
    const QString shared = machines.nameFor(key);
    underWay.insert(shared, title);
    markedSource.insert(key, sourceKey);
    markedShared.insert(key, shared);
}

void MachineActions::clearUnderWay(const QString& key)
{
    markedSource.remove(key);
    const QString shared = markedShared.take(key);
    if (!shared.isEmpty())
        underWay.remove(shared);
}

void MachineActions::clearAllUnderWay()
{
    for (const QString& shared : std::as_const(markedShared))
        underWay.remove(shared);
    markedShared.clear();
    markedSource.clear();
}

MachineActions::PerSource& MachineActions::entryFor(const QString& sourceKey)
{
    auto entry = sources.find(sourceKey);
    if (entry == sources.end()) {
        PerSource made;
        made.token = ++tokenCounter;
        entry = sources.insert(sourceKey, made);
    }
    return *entry;
}

bool MachineActions::anySourceAllows() const
{
    for (const PerSource& entry : sources) {
        if (entry.allows)
            return true;
    }
    return false;
}

void MachineActions::setSourceAllows(const QString& sourceKey, bool allows)
{
    PerSource& entry = entryFor(sourceKey);
    if (entry.allows && !allows) {
        resetSource(sourceKey);
        if (anySourceAllows())
            unpickSource(sourceKey);
        else
            wall.setSelecting(false);
    }
    entryFor(sourceKey).allows = allows;
    view.setAllowed(anySourceAllows());
}

void MachineActions::resetSource(const QString& sourceKey)
{
    PerSource& entry = entryFor(sourceKey);
    entry.token = ++tokenCounter;
    entry.allows = false;
    entry.saved.clear();
    dropSource(anySourceAllows() ? std::optional<QString>(sourceKey) : std::nullopt);
}

void MachineActions::dropSource(const std::optional<QString>& sourceKey)
{
    leaveMedia(sourceKey);
    view.setAllowed(anySourceAllows());
    const bool all = !sourceKey.has_value();
    const bool questionConcerned = question && (all || question->sourceKey == *sourceKey);
    const bool runConcerned = pendingRun && (all || pendingRun->sourceKeys.contains(*sourceKey));
    const bool formOfSource = form.target && sourceKey && form.sourceKey == *sourceKey;
    if (ControlForActions* held = control(); held && (all || questionConcerned || formOfSource))
        held->letGo(false);
    if (questionConcerned)
        question.reset();
    if (runConcerned)
        pendingRun.reset();
    if (all || questionConcerned || runConcerned)
        view.setQuestion({});

    const bool menuOfSource = !menuMachine.isEmpty() && sourceKey && menuSource == *sourceKey;
    const bool pickedOfSource = !picked.isEmpty() && sourceKey && pickedSources.contains(*sourceKey);
    if (all || menuOfSource || pickedOfSource)
        closeMenu();
    const bool formsOfSource = sourceKey && !form.targets.isEmpty() && form.sourceKeys.contains(*sourceKey);
    if (all || formOfSource || formsOfSource)
        dropForm(true);

    bool runOfSource = all;
    for (auto route = runRoutes.cbegin(); !runOfSource && route != runRoutes.cend(); ++route)
        runOfSource = route->sourceKey == *sourceKey;
    if (runOfSource) {
        runShown = false;
        bulk.clear();
        runRoutes.clear();
        runPlace.reset();
        view.setRun({});
    }
    if (all || (sourceKey && consoleSource == *sourceKey))
        consoleAsking = false;

    if (all) {
        clearAllUnderWay();
        noticeSources.clear();
        view.notices()->clear();
        return;
    }
    for (const QString& key : markedSource.keys(*sourceKey))
        clearUnderWay(key);
    for (const int notice : noticeSources.keys(*sourceKey)) {
        noticeSources.remove(notice);
        view.notices()->remove(notice);
    }
}

int MachineActions::startWorking(const QString& text, const QString& sourceKey)
{
    const int notice = view.notices()->startWorking(text);
    noticeSources.insert(notice, sourceKey);
    return notice;
}

void MachineActions::endWorking(int notice)
{
    noticeSources.remove(notice);
    view.notices()->remove(notice);
}

void MachineActions::tellNotItsServer(const core::Machine& machine)
{
    view.notices()->tell(Notices::Error, noNotItsServerText().arg(machine.name));
}

void MachineActions::send(const core::Machine& m, const Ask& a, bool fromMenu, const std::optional<QString>& place)
{
    const Reached route = machines.reached(m.id);
    const QString& word = a.action.kind;
    const bool notItsServer = word == u"not_its_server";
    const auto refused = [&] {
        if (!notUnderWay(m) || route.isEmpty())
            return true;
        if (!a.action.customId.isEmpty() && (!place || *place != route.sourceKey))
            return true;
        const auto entry = sources.constFind(route.sourceKey);
        if (entry == sources.cend() || !entry->allows)
            return true;
        return !notItsServer && !allows(m.id, capabilityOf(a.action));
    };
    if (refused()) {
        if (ControlForActions* held = control(); held && word == u"text")
            held->letGo(true);
        if (fromMenu)
            view.setBusy(false);
        if (notItsServer)
            tellNotItsServer(m);
        return;
    }
    if (word == u"bios_setup") {
        if (fromMenu)
            closeMenu();
        if (wall.enlarged() != m.id)
            wall.enlarge(m.id);
        fromMenu = false;
    }
    Ask ask = a;
    ask.action.watching = wall.enlarged() == m.id;
    markUnderWay(m.id, a.title, route.sourceKey);
    const int notice = startWorking(actionsText("%1: %2…").arg(m.name, a.title), route.sourceKey);
    const quint64 sendId = ++sendCounter;
    if (fromMenu) {
        busySend = sendId;
        view.setBusy(true);
    }
    const quint64 token = sources.value(route.sourceKey).token;
    QPointer<MachineActions> self(this);
    ControlForActions::SendingStep step = [self, m, ask, route, token, notice, sendId](std::function<void(bool)> done) {
        if (!self) {
            done(false);
            return;
        }
        self->sendingStep(m, ask, route, token, notice, sendId, std::move(done));
    };
    ControlForActions* held = control();
    if (held && typesOrPresses(ask.action.kind)) {
        held->textAfterRelease(m.id, std::move(step), [self, m, ask, route, token, notice, sendId] {
            if (self)
                self->releaseFailed(m, ask, route, token, notice, sendId);
        });
        return;
    }
    step([](bool) {});
}

void MachineActions::sendingStep(const core::Machine& m, const Ask& a, const Reached& route, quint64 token, int notice,
                                 quint64 sendId, std::function<void(bool)> done)
{
    if (!tokenHolds(route.sourceKey, token) || !sources.value(route.sourceKey).allows) {
        done(false);
        return;
    }
    if (a.action.kind != u"not_its_server" && !allows(m.id, capabilityOf(a.action))) {
        answer(m, a, route, notice, sendId,
               base::Error(QStringLiteral("not_supported"),
                           actionsText("This machine no longer allows that action. Nothing was sent.")));
        done(false);
        return;
    }
    QPointer<MachineActions> self(this);
    route.source->act(route.id, a.action,
                      [self, m, a, route, token, notice, sendId, done = std::move(done)](base::Result<core::Done> result) {
                          if (self && self->tokenHolds(route.sourceKey, token))
                              self->answer(m, a, route, notice, sendId, result);
                          done(result.ok());
                      });
}

void MachineActions::releaseFailed(const core::Machine& m, const Ask& a, const Reached& route, quint64 token,
                                   int notice, quint64 sendId)
{
    if (!tokenHolds(route.sourceKey, token))
        return;
    const bool text = a.action.kind == u"text";
    ControlForActions* held = control();
    if (held && held->controls(m.id) && held->mayBeDown()) {
        answer(m, a, route, notice, sendId,
               base::Error(QStringLiteral("devozid:may_be_down"),
                           text ? actionsText("Something that was pressed may still be down on this machine; no text "
                                              "was sent. Take keyboard and mouse again, and press and let go of it.")
                                : actionsText("Something that was pressed may still be down on this machine; nothing "
                                              "was sent. Take keyboard and mouse again, and press and let go of it.")));
        return;
    }
    answer(m, a, route, notice, sendId,
           base::Error(QStringLiteral("devozid:control_unconfirmed"),
                       text ? actionsText("Control release was not confirmed; no text was sent.")
                            : actionsText("Control release was not confirmed; nothing was sent.")));
}

void MachineActions::answer(const core::Machine& m, const Ask& a, const Reached& route, int notice, quint64 sendId,
                            const base::Result<core::Done>& result)
{
    clearUnderWay(m.id);
    endWorking(notice);
    if (sendId == busySend) {
        busySend = 0;
        view.setBusy(false);
    }
    Notices& notices = *view.notices();
    const QString& word = a.action.kind;
    if (!result.ok()) {
        const base::Error& error = result.error();
        if (word == u"not_its_server" && !error.is("invalid")) {
            notices.tell(Notices::Error, QStringLiteral("%1 (%2)").arg(noNotItsServerText().arg(m.name), error.messageText()));
            return;
        }
        const bool noAnswer = route.source->saysUnreachable(route.id, error);
        if (word == u"bios_setup" && noAnswer && error.codeText().contains(QLatin1Char(':'))) {
            notices.tell(Notices::Error,
                         actionsText("%1: no answer to \"%2\". It may have been done, and its setup boot may be set "
                                     "for the next boot: look at the machine before sending it again (an admin finds "
                                     "how it ended in the activity log).")
                             .arg(m.name, a.title));
        } else if (word != u"bios_setup" && noAnswer && !error.is("action_unknown")) {
            notices.tell(Notices::Error, actionsText("%1: no answer to \"%2\". It may have been done all the same: look "
                                                     "before sending it again.")
                                             .arg(m.name, a.title));
        } else {
            notices.tell(Notices::Error, QStringLiteral("%1: %2").arg(m.name, error.messageText()));
        }
        if (error.is("changed")) {
            closeMenu();
            askForSaved(route.source, route.sourceKey);
        }
        return;
    }
    const QString note = result.value().note;
    notices.tell(Notices::Ok, QStringLiteral("%1: %2").arg(m.name, note.isEmpty() ? a.doneText : note));
    machines.askSoon(m.id);
    if (word == u"reboot") {
        Q_EMIT restarted(m.id);
        closeMenu();
    } else if (word == u"resume") {
        Q_EMIT resumed(m.id);
    }
}

void MachineActions::sendOrAsk(const core::Machine& m, const Ask& a, bool fromMenu, const std::optional<QString>& place)
{
    const Reached route = machines.reached(m.id);
    const bool sourceAllows = !route.isEmpty() && sources.value(route.sourceKey).allows;
    // What the machine is known to refuse now is said at once, not asked first.
    if (const QString refused = refusalKnown(m.id, a.action); sourceAllows && !refused.isEmpty()) {
        view.notices()->tell(Notices::Error, QStringLiteral("%1: %2").arg(m.name, refused));
        return;
    }
    if (!sourceAllows || !allows(m.id, capabilityOf(a.action)) || !notUnderWay(m)) {
        if (ControlForActions* held = control(); held && a.action.kind == u"text")
            held->letGo(sourceAllows);
        return;
    }
    if (!a.asks) {
        send(m, a, fromMenu, place);
        return;
    }
    Ask asked = a;
    if (ControlForActions* held = control(); held && a.action.kind == u"text" && held->parkedForTyping())
        asked.warning = actionsText("Control is briefly released to type this text, then requested again. Another "
                                    "session holding control will still block this action.");
    question = Question{m, asked, fromMenu, route.sourceKey, place};
    if (fromMenu)
        view.setBusy(true);
    view.setQuestion(questionMap(asked));
}

void MachineActions::takeAnswer(bool yes, int paceSeconds, bool ticked)
{
    if (pendingRun) {
        startRun(yes, paceSeconds, ticked);
        return;
    }
    if (!question)
        return;
    const Question asked = *question;
    question.reset();
    view.setQuestion({});
    if (yes && onWall(asked.machine.id)) {
        send(asked.machine, asked.ask, asked.fromMenu, asked.place);
        return;
    }
    if (ControlForActions* held = control(); held && asked.ask.action.kind == u"text")
        held->letGo(true);
    if (asked.fromMenu)
        view.setBusy(false);
}

void MachineActions::takeNo()
{
    if (!question || !question->ask.noAction || pendingRun) {
        takeAnswer(false, -1, false);
        return;
    }
    const Question asked = *question;
    question.reset();
    view.setQuestion({});
    if (!onWall(asked.machine.id)) {
        tellNotItsServer(asked.machine);
        return;
    }
    Ask no = asked.ask;
    no.action = *asked.ask.noAction;
    no.doneText = actionsText("refused from now on");
    send(asked.machine, no, asked.fromMenu, asked.place);
}

} // namespace zorv::ui
