#pragma once

#include "ui/wall/wall_model.h"

#include <QList>
#include <QString>

namespace zorv::test {

// A card row as the merged wall makes it, with only what the wall views read.
inline ui::WallModel::Row wallRow(const QString& key, const QString& status = QStringLiteral("online"),
                                  const QString& group = {}, const QString& source = QStringLiteral("pc"),
                                  bool actable = true)
{
    ui::WallModel::Row row;
    row.key = key;
    row.name = key;
    row.host = key + QStringLiteral(".lan");
    row.status = status;
    row.group = group;
    row.source = source;
    row.actable = actable;
    return row;
}

// Online rows of source "pc" named by the keys, in that order.
inline QList<ui::WallModel::Row> wallRows(const QStringList& keys)
{
    QList<ui::WallModel::Row> rows;
    for (const QString& key : keys)
        rows.append(wallRow(key));
    return rows;
}

} // namespace zorv::test
