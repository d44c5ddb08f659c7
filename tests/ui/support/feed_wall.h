#pragma once

#include "core/wall/wall_feed.h"
#include "core/wall/wall_records.h"
#include "ui/sessions/source.h"
#include "ui/wall/wall_machines.h"
#include "ui/wall/wall_model.h"
#include "ui/wall/wall_view.h"

#include <QObject>

namespace zorv::test {

// What a merged wall gives machine actions, reduced to one source: its feed's machines under
// "<source key>/<id>", their statuses, and the window's cards, every one actable.
class FeedWall : public ui::WallMachines {
public:
    FeedWall(ui::Source& source, ui::WallView& view)
        : source(source)
        , view(view)
    {
        connect(&source.feed(), &core::WallFeed::wallChanged, this, [this] {
            take();
            Q_EMIT wallChanged();
        });
        connect(&source.feed(), &core::WallFeed::statusChanged, this, [this] {
            take();
            Q_EMIT statusChanged();
        });
    }

    const QList<core::Machine>& machines() const override { return list; }
    const QHash<QString, core::Status>& statuses() const override { return states; }
    ui::Reached reached(const QString& key) const override
    {
        const QString prefix = source.key() + u'/';
        if (!key.startsWith(prefix))
            return {};
        const QString id = key.mid(prefix.size());
        const bool there = std::any_of(list.cbegin(), list.cend(), [&](const core::Machine& m) { return m.id == key; });
        return there ? ui::Reached{&source.wall(), id, source.key()} : ui::Reached{};
    }
    QString nameFor(const QString& key) const override { return key; }
    void askSoon(const QString&) override { source.feed().askBoth(); }
    QString keyOf(const QString& id) const { return source.key() + u'/' + id; }

private:
    void take()
    {
        list.clear();
        states.clear();
        QList<ui::WallModel::Row> rows;
        for (core::Machine machine : source.feed().machines()) {
            const QString id = machine.id;
            machine.id = keyOf(id);
            list.append(machine);
            const auto status = source.feed().statuses().constFind(id);
            if (status != source.feed().statuses().cend())
                states.insert(machine.id, *status);
            ui::WallModel::Row row;
            row.key = machine.id;
            row.name = machine.name;
            row.source = source.key();
            row.actable = true;
            rows.append(row);
        }
        view.machines()->setRows(rows);
    }

    ui::Source& source;
    ui::WallView& view;
    QList<core::Machine> list;
    QHash<QString, core::Status> states;
};

} // namespace zorv::test
