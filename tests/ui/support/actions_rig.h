#pragma once

#include "core/actions/action.h"
#include "core/wall/wall_records.h"
#include "core/wall/wall_source.h"
#include "ui/actions/actions_view.h"
#include "ui/actions/machine_actions.h"
#include "ui/wall/wall_machines.h"
#include "ui/wall/wall_model.h"
#include "ui/wall/wall_view.h"
#include "wall_rows.h"

#include <QTimer>
#include <QHash>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

namespace zorv::test {

// A source whose answers to actions, consoles, views and lists wait until the test gives
// them, so that no answer comes before its ask returned.
class ActingSource : public core::WallSource {
public:
    struct Acted {
        QString id;
        core::Action action;
        Answer<core::Done> answer;
    };
    QList<Acted> acted;
    QList<Answer<QList<core::SavedAction>>> savedAsks;
    QList<std::pair<QString, Answer<QList<core::WakeTarget>>>> wakeAsks;
    QList<std::pair<QString, Answer<QUrl>>> consoleAsks;
    QList<std::tuple<QString, QString, Answer<QString>>> viewAsks;
    // Error codes that mean that nothing answered.
    QStringList unreachable{QStringLiteral("timeout"), QStringLiteral("devozid:unreachable")};

    void askWall(Answer<core::Wall>) override {}
    void askStatus(Answer<QHash<QString, core::Status>>) override {}
    void askSnapshot(const QString&, int, double, Answer<core::Snapshot>) override {}
    void act(const QString& id, const core::Action& action, Answer<core::Done> answer) override
    {
        acted.append({id, action, std::move(answer)});
    }
    bool saysUnreachable(const QString&, const base::Error& error) const override
    {
        return unreachable.contains(error.codeText());
    }
    void askSavedActions(Answer<QList<core::SavedAction>> answer) override { savedAsks.append(std::move(answer)); }
    void askWakeTargets(const QString& id, Answer<QList<core::WakeTarget>> answer) override
    {
        wakeAsks.append({id, std::move(answer)});
    }
    void askConsole(const QString& id, Answer<QUrl> answer) override { consoleAsks.append({id, std::move(answer)}); }
    void arrange(const QList<QString>&, Answer<QList<QString>>) override {}
    void openLive(const QString&, core::Live::Need, Answer<std::unique_ptr<core::Live>>) override {}
    void forgetMark(const QString&) override {}
    void setView(const QString& id, const QString& view, Answer<QString> answer) override
    {
        viewAsks.append({id, view, std::move(answer)});
    }

    // The oldest action, answered.
    void answer(base::Result<core::Done> result) { acted.takeFirst().answer(std::move(result)); }
    void answerSaved(const QList<core::SavedAction>& saved) { savedAsks.takeFirst()(saved); }
    QStringList kinds() const
    {
        QStringList all;
        for (const Acted& one : acted)
            all.append(one.id + u' ' + one.action.kind);
        return all;
    }
};

// A merged wall of sources keyed "pc" and "server", their machines named "<source>/<id>".
class RigWall : public ui::WallMachines {
public:
    QList<core::Machine> list;
    QHash<QString, core::Status> states;
    QHash<QString, core::WallSource*> sources;
    QStringList soon;

    const QList<core::Machine>& machines() const override { return list; }
    const QHash<QString, core::Status>& statuses() const override { return states; }
    ui::Reached reached(const QString& key) const override
    {
        const bool there = std::any_of(list.cbegin(), list.cend(), [&](const core::Machine& m) { return m.id == key; });
        const qsizetype slash = key.indexOf(u'/');
        if (!there || slash < 0 || !sources.contains(key.left(slash)))
            return {};
        return {sources.value(key.left(slash)), key.mid(slash + 1), key.left(slash)};
    }
    QString nameFor(const QString& key) const override { return key; }
    void askSoon(const QString& key) override { soon.append(key); }

    // A live KVM of this PC, online, with power control.
    core::Machine& add(const QString& key, bool live = true)
    {
        core::Machine machine;
        machine.id = key;
        machine.name = key.mid(key.indexOf(u'/') + 1);
        machine.host = machine.name + QStringLiteral(".lan");
        machine.kind = live ? QStringLiteral("kvmd") : QStringLiteral("redfish");
        machine.picture = live;
        machine.in_the_clear = false;
        list.append(machine);
        core::Status status;
        status.state = QStringLiteral("online");
        status.atx.enabled = true;
        states.insert(key, status);
        return list.last();
    }
    void remove(const QString& key)
    {
        list.removeIf([&](const core::Machine& m) { return m.id == key; });
        states.remove(key);
        Q_EMIT wallChanged();
    }
};

// One window's machine actions over the rig's wall; `more` makes further windows on the same
// wall and under-way table.
struct ActionsRig {
    ActingSource pc;
    ActingSource server;
    RigWall wall;
    ui::UnderWayTable underWay;
    ui::WallView wallView{nullptr, 20000};
    ui::ActionsView view;
    std::unique_ptr<ui::MachineActions> actions;
    QList<QUrl> opened;
    bool browserTakes = true; // what the browser answers an address it is handed

    explicit ActionsRig(const QStringList& keys = {})
    {
        wall.sources.insert(QStringLiteral("pc"), &pc);
        wall.sources.insert(QStringLiteral("server"), &server);
        for (const QString& key : keys)
            wall.add(key);
        showCards();
        actions = std::make_unique<ui::MachineActions>(view, wallView, wall, underWay);
        actions->setSourceAllows(QStringLiteral("pc"), true);
        actions->setSourceAllows(QStringLiteral("server"), true);
        actions->setHook([this](const QUrl& url, std::function<void(bool)> told) {
            opened.append(url);
            QTimer::singleShot(0, [told, takes = browserTakes] { told(takes); });
        });
    }
    // A wall of these machines alone, nothing asked, shown or sent yet, and machine actions
    // made anew over it with this PC's source allowed.
    void restart(const QStringList& keys)
    {
        actions.reset();
        view.setMenu({});
        view.setQuestion({});
        view.setForm({});
        view.setRun({});
        view.setBusy(false);
        view.notices()->clear();
        pc.acted.clear();
        pc.savedAsks.clear();
        pc.consoleAsks.clear();
        wall.list.clear();
        wall.states.clear();
        underWay.clear();
        for (const QString& key : keys)
            wall.add(key);
        showCards();
        actions = std::make_unique<ui::MachineActions>(view, wallView, wall, underWay);
        actions->setSourceAllows(QStringLiteral("pc"), true);
    }
    // The window's cards follow the wall's machines, every one actable.
    void showCards()
    {
        QList<ui::WallModel::Row> rows;
        for (const core::Machine& machine : wall.list)
            rows.append(wallRow(machine.id, QStringLiteral("online"), {}, machine.id.section(u'/', 0, 0)));
        wallView.machines()->setRows(rows);
    }
    void pick(const QStringList& keys)
    {
        for (const QString& key : keys)
            wallView.machines()->setPicked(key, true);
    }
    QStringList notices() const
    {
        QStringList all;
        for (const ui::Notices::Notice& notice : const_cast<ui::ActionsView&>(view).notices()->all())
            all.append(notice.text);
        return all;
    }
    QStringList kinds() const
    {
        QStringList all;
        for (const ui::Notices::Notice& notice : const_cast<ui::ActionsView&>(view).notices()->all()) {
            static const char* const words[] = {"info", "ok", "error", "working"};
            all.append(QString::fromLatin1(words[notice.kind]));
        }
        return all;
    }
};

} // namespace zorv::test
