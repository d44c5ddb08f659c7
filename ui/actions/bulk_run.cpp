#include "ui/actions/bulk_run.h"

#include "ui/actions/words.h"

#include <QPointer>

#include <algorithm>

namespace zorv::ui {

namespace {

// A few at a time: at most this many sends in flight.
constexpr int fewAtATime = 4;

} // namespace

BulkRun::BulkRun(Ways ways, int tick, QObject* parent)
    : QObject(parent)
    , ways(std::move(ways))
    , tick(tick)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &BulkRun::next);
}

BulkRun::~BulkRun() = default;

void BulkRun::begin(const QList<core::Machine>& machines, const Ask& ask, std::optional<int> pace, const QString& batch)
{
    if (running_ || machines.isEmpty())
        return;
    ask_ = ask;
    this->batch = batch;
    this->pace = pace;
    rows_.clear();
    for (const core::Machine& machine : machines)
        rows_.append({machine, {}, {}});
    start(machines);
}

void BulkRun::start(const QList<core::Machine>& machines)
{
    ++generation;
    waiting = machines;
    failed.clear();
    notSent.clear();
    inFlight_ = 0;
    succeeded_ = 0;
    unanswered = 0;
    unable = 0;
    total = static_cast<int>(machines.size());
    running_ = true;
    stopping_ = false;
    for (const core::Machine& machine : machines) {
        if (Row* row = rowOf(machine.id)) {
            row->state.clear();
            row->text = actionsText("Waiting…");
        }
    }
    summary_ = actionsText("Starting…");
    Q_EMIT changed();
    const int sends = pace ? 1 : std::min(fewAtATime, total);
    for (int i = 0; i < sends; ++i)
        next();
}

void BulkRun::next()
{
    while (!waiting.isEmpty()) {
        const core::Machine machine = waiting.takeFirst();
        const QString why = ways.cannot ? ways.cannot(machine, ask_.action) : QString();
        if (!why.isEmpty()) {
            if (Row* row = rowOf(machine.id)) {
                row->state = QStringLiteral("skipped");
                row->text = why;
            }
            ++unable;
            summary_ = progress();
            continue;
        }
        const QString busyWith = ways.underWay(machine.id);
        if (!busyWith.isEmpty()) {
            if (Row* row = rowOf(machine.id)) {
                row->state = QStringLiteral("bad");
                row->text = actionsText("\"%1\" is still under way here").arg(busyWith);
            }
            failed.append(machine);
            summary_ = progress();
            continue;
        }
        if (Row* row = rowOf(machine.id)) {
            row->state.clear();
            row->text = actionsText("Sending…");
        }
        ways.markUnderWay(machine.id, ask_.title);
        ++inFlight_;
        Q_EMIT changed();
        core::Action action = ask_.action;
        action.batch = batch;
        QPointer<BulkRun> self(this);
        const quint64 sentUnder = generation;
        ways.send(machine, action, [self, sentUnder, machine](base::Result<core::Done> result) {
            if (!self)
                return;
            self->ways.clearUnderWay(machine.id);
            if (self->generation == sentUnder)
                self->record(machine, result);
        });
        return;
    }
    if (inFlight_ == 0 && running_ && !timer.isActive())
        finish();
}

void BulkRun::record(const core::Machine& machine, const base::Result<core::Done>& result)
{
    --inFlight_;
    Row* row = rowOf(machine.id);
    if (!result.ok()) {
        if (ways.mayHaveBeenDone(machine, result.error())) {
            if (row) {
                row->state = QStringLiteral("unknown");
                // A device that answered without saying whether it did it is told in its words.
                row->text = result.error().is("action_unknown") ? result.error().messageText()
                                                               : actionsText("No answer. It may have been done.");
            }
            ++unanswered;
        } else {
            if (row) {
                row->state = QStringLiteral("bad");
                row->text = result.error().messageText();
            }
            failed.append(machine);
        }
    } else {
        if (row) {
            row->state = QStringLiteral("ok");
            row->text = result.value().note.isEmpty() ? ask_.doneText : result.value().note;
        }
        ++succeeded_;
        ways.succeeded(machine, ask_);
    }
    summary_ = progress();
    if (pace && *pace > 0 && !waiting.isEmpty()) {
        summary_ += actionsText(" Next in %1 s.").arg(*pace);
        Q_EMIT changed();
        timer.start(*pace * tick);
        return;
    }
    Q_EMIT changed();
    next();
}

void BulkRun::finish()
{
    running_ = false;
    stopping_ = false;
    if (succeeded_ == total) {
        summary_ = succeeded_ == 1 ? actionsText("Done on the KVM.") : actionsText("Done on all %1 KVMs.").arg(succeeded_);
    } else {
        QStringList parts{actionsText("%1 succeeded").arg(succeeded_)};
        if (!failed.isEmpty())
            parts.append(actionsText("%1 failed").arg(failed.size()));
        if (unanswered > 0)
            parts.append(actionsText("%1 without an answer").arg(unanswered));
        if (!notSent.isEmpty())
            parts.append(actionsText("%1 not sent").arg(notSent.size()));
        if (unable > 0)
            parts.append(actionsText("%1 cannot do this").arg(unable));
        summary_ = parts.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    Q_EMIT changed();
    Q_EMIT finished();
}

void BulkRun::stop()
{
    if (!running_ || stopping_)
        return;
    stopping_ = true;
    for (const core::Machine& machine : std::as_const(waiting)) {
        if (Row* row = rowOf(machine.id)) {
            row->state = QStringLiteral("skipped");
            row->text = actionsText("Not sent");
        }
        notSent.append(machine);
    }
    waiting.clear();
    timer.stop();
    Q_EMIT changed();
    if (inFlight_ == 0)
        finish();
}

void BulkRun::retry()
{
    if (running_ || (failed.isEmpty() && notSent.isEmpty()))
        return;
    QList<core::Machine> again;
    for (const Row& row : std::as_const(rows_)) {
        if (holds(failed, row.machine.id) || holds(notSent, row.machine.id))
            again.append(row.machine);
    }
    start(again);
}

void BulkRun::clear()
{
    ++generation;
    timer.stop();
    waiting.clear();
    failed.clear();
    notSent.clear();
    rows_.clear();
    running_ = false;
    stopping_ = false;
    inFlight_ = 0;
    summary_.clear();
    Q_EMIT changed();
}

QVariantMap BulkRun::view() const
{
    if (rows_.isEmpty())
        return {};
    QString again;
    if (!running_) {
        if (!failed.isEmpty() && !notSent.isEmpty())
            again = actionsText("Retry failed, send the rest");
        else if (!notSent.isEmpty())
            again = actionsText("Send the rest");
        else if (!failed.isEmpty())
            again = actionsText("Retry failed");
    }
    QVariantList rows;
    for (const Row& row : rows_) {
        rows.append(QVariantMap{{QStringLiteral("name"), row.machine.name},
                                {QStringLiteral("state"), row.state},
                                {QStringLiteral("text"), row.text}});
    }
    return {{QStringLiteral("title"), actionsText("%1 · %2 KVMs").arg(ask_.title).arg(rows_.size())},
            {QStringLiteral("summary"), summary_},
            {QStringLiteral("running"), running_},
            {QStringLiteral("stopping"), stopping_},
            {QStringLiteral("again"), again},
            {QStringLiteral("rows"), rows}};
}

BulkRun::Row* BulkRun::rowOf(const QString& key)
{
    for (Row& row : rows_) {
        if (row.machine.id == key)
            return &row;
    }
    return nullptr;
}

QString BulkRun::progress() const
{
    return actionsText("%1 of %2 done…").arg(failed.size() + succeeded_ + unanswered + unable).arg(total);
}

bool BulkRun::holds(const QList<core::Machine>& list, const QString& key)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const core::Machine& machine) { return machine.id == key; });
}

} // namespace zorv::ui
