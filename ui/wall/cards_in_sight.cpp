#include "ui/wall/cards_in_sight.h"

#include "ui/wall/wall_filter.h"
#include "ui/wall/wall_model.h"

#include <QSet>

#include <algorithm>

namespace zorv::ui {

CardsInSight::CardsInSight(QObject* parent)
    : QAbstractListModel(parent)
{
}

WallView* CardsInSight::view() const
{
    return view_.data();
}

void CardsInSight::setView(WallView* view)
{
    if (view == view_)
        return;
    for (const QMetaObject::Connection& link : links_)
        disconnect(link);
    links_.clear();
    view_ = view;
    if (view_) {
        WallFilter* shown = view_->shown();
        // A change of which machines are shown, of their order or of the order being made
        // reads every slot again; a change in a row's contents is passed on for that row.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            links_.append(connect(shown, signal, this, &CardsInSight::readAgain));
        links_.append(connect(shown, &QAbstractItemModel::rowsMoved, this, &CardsInSight::readAgain));
        links_.append(connect(shown, &QAbstractItemModel::modelReset, this, &CardsInSight::readAgain));
        links_.append(connect(shown, &QAbstractItemModel::layoutChanged, this, &CardsInSight::readAgain));
        links_.append(connect(shown, &QAbstractItemModel::dataChanged, this, &CardsInSight::rowsChanged));
        links_.append(connect(view_, &WallView::arrangementChanged, this, &CardsInSight::readArrangement));
        links_.append(connect(view_, &WallView::arrangingChanged, this, &CardsInSight::readArrangement));
    }
    readAgain();
    Q_EMIT viewChanged();
}

QStringList CardsInSight::wanted() const
{
    QStringList keys;
    if (!view_)
        return keys;
    const bool arranging = view_->arranging();
    const int count = arranging ? int(arranged_.size()) : view_->shown()->rowCount();
    const int from = std::max(0, first_);
    const int to = std::min(count, last_ + 1);
    for (int slot = from; slot < to; ++slot)
        keys.append(arranging ? arranged_.at(slot) : view_->shown()->index(slot, 0).data(WallModel::KeyRole).toString());
    return keys;
}

void CardsInSight::follow()
{
    const QStringList keys = wanted();
    const QSet<QString> want(keys.cbegin(), keys.cend());
    for (int row = int(held_.size()) - 1; row >= 0; --row) {
        if (want.contains(held_.at(row)))
            continue;
        int top = row;
        while (top > 0 && !want.contains(held_.at(top - 1)))
            --top;
        beginRemoveRows({}, top, row);
        held_.remove(top, row - top + 1);
        endRemoveRows();
        row = top;
    }
    const QSet<QString> have(held_.cbegin(), held_.cend());
    QStringList come;
    for (const QString& key : keys)
        if (!have.contains(key))
            come.append(key);
    if (!come.isEmpty()) {
        beginInsertRows({}, int(held_.size()), int(held_.size() + come.size()) - 1);
        held_.append(come);
        endInsertRows();
    }
}

void CardsInSight::readRows()
{
    rows_.clear();
    arranged_.clear();
    if (!view_)
        return;
    const WallFilter& shown = *view_->shown();
    for (int row = 0; row < shown.rowCount(); ++row)
        rows_.insert(shown.index(row, 0).data(WallModel::KeyRole).toString(), row);
    if (view_->arranging())
        for (const QString& key : view_->arrangement())
            if (rows_.contains(key))
                arranged_.append(key);
}

void CardsInSight::readAgain()
{
    beginResetModel();
    readRows();
    held_ = wanted();
    endResetModel();
}

void CardsInSight::readArrangement()
{
    readRows();
    follow();
}

void CardsInSight::setRange(int first, int last)
{
    if (first == first_ && last == last_)
        return;
    first_ = first;
    last_ = last;
    follow();
    Q_EMIT rangeChanged();
}

int CardsInSight::slotOf(const QString& key) const
{
    const auto row = rows_.constFind(key);
    if (row == rows_.cend())
        return -1;
    if (view_ && view_->arranging())
        return int(arranged_.indexOf(key));
    return *row;
}

void CardsInSight::rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    for (int i = 0; i < held_.size(); ++i) {
        const int row = rows_.value(held_.at(i), -1);
        if (row >= topLeft.row() && row <= bottomRight.row())
            Q_EMIT dataChanged(index(i), index(i), roles);
    }
}

int CardsInSight::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(held_.size());
}

QVariant CardsInSight::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= held_.size() || !view_)
        return {};
    const int row = rows_.value(held_.at(index.row()), -1);
    if (row < 0)
        return {};
    if (role == RowRole)
        return row;
    return view_->shown()->index(row, 0).data(role);
}

QHash<int, QByteArray> CardsInSight::roleNames() const
{
    QHash<int, QByteArray> names = view_ ? view_->shown()->roleNames() : QHash<int, QByteArray>{};
    names.insert(RowRole, QByteArrayLiteral("row"));
    return names;
}

} // namespace zorv::ui
