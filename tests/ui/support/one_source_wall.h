#pragma once

#include "core/wall/wall_feed.h"
#include "ui/sessions/merged_key.h"
#include "ui/sessions/pc_source.h"
#include "ui/wall/wall_card.h"
#include "ui/wall/wall_view.h"

#include <QHash>

#include <algorithm>

namespace zorv::test {

// What the merged wall does for one window, reduced to one source: the feed's machines and
// statuses become the view's rows, and the cards in sight are asked at twice the card's
// width, at least 480 pixels.
class OneSourceWall {
public:
    OneSourceWall(ui::PcSource& source, ui::WallView& view)
        : source(source)
        , view(view)
    {
        core::WallFeed& feed = source.feed();
        QObject::connect(&feed, &core::WallFeed::wallChanged, &view, [this] { rebuild(); });
        QObject::connect(&feed, &core::WallFeed::statusChanged, &view, [this] { rebuild(); });
        QObject::connect(&view, &ui::WallView::inSightChanged, &view, [this] { askPictures(); });
        QObject::connect(&view, &ui::WallView::cardPixelsChanged, &view, [this] { askPictures(); });
    }

private:
    void rebuild()
    {
        const core::WallFeed& feed = source.feed();
        QList<ui::WallModel::Row> rows;
        for (const core::Machine& machine : feed.machines()) {
            const auto status = feed.statuses().constFind(machine.id);
            const std::optional<int> age = feed.pictureAge(machine.id);
            const ui::StillInfo still{age.value_or(0), age.has_value(), feed.hasStill(machine.id)};
            ui::WallCard card = ui::machineCard(machine, status == feed.statuses().cend() ? nullptr : &*status, 0,
                                                false, still);
            card.key = ui::joinKey(source.key(), machine.id).value_or(QString());
            card.source = source.key();
            card.actable = true;
            rows.append(card);
        }
        view.machines()->setRows(rows);
    }
    void askPictures()
    {
        QHash<QString, int> shown;
        for (const QString& key : view.keysInSight())
            if (const auto parts = ui::splitKey(key))
                shown.insert(parts->machine, std::max(480, 2 * view.cardPixels()));
        source.feed().setShown(shown);
    }

    ui::PcSource& source;
    ui::WallView& view;
};

} // namespace zorv::test
