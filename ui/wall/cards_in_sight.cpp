#include "ui/wall/cards_in_sight.h"

#include "ui/wall/wall_filter.h"
#include "ui/wall/wall_model.h"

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
        links_.append(connect(view_, &WallView::arrangementChanged, this, &CardsInSight::readAgain));
        links_.append(connect(view_, &WallView::arrangingChanged, this, &CardsInSight::readAgain));
    }
    readAgain();
    Q_EMIT viewChanged();
}

int CardsInSight::slotCount() const
{
    if (!view_)
        return 0;
    return view_->arranging() ? int(arranged_.size()) : view_->shown()->rowCount();
}

std::pair<int, int> CardsInSight::held(int first, int last) const
{
    const int from = std::max(0, first);
    const int to = std::min(slotCount(), last + 1);
    return to > from ? std::pair{from, to} : std::pair{0, 0};
}

int CardsInSight::rowOf(int slot) const
{
    if (!view_)
        return -1;
    if (view_->arranging())
        return slot >= 0 && slot < arranged_.size() ? rows_.value(arranged_.at(slot), -1) : -1;
    return slot >= 0 && slot < view_->shown()->rowCount() ? slot : -1;
}

void CardsInSight::readAgain()
{
    beginResetModel();
    rows_.clear();
    arranged_.clear();
    if (view_) {
        const WallFilter& shown = *view_->shown();
        for (int row = 0; row < shown.rowCount(); ++row)
            rows_.insert(shown.index(row, 0).data(WallModel::KeyRole).toString(), row);
        if (view_->arranging())
            for (const QString& key : view_->arrangement())
                if (rows_.contains(key))
                    arranged_.append(key);
    }
    std::tie(from_, to_) = held(first_, last_);
    endResetModel();
}

void CardsInSight::setRange(int first, int last)
{
    if (first == first_ && last == last_)
        return;
    first_ = first;
    last_ = last;
    const auto [from, to] = held(first, last);
    if (from >= to_ || to <= from_ || from_ == to_) {
        // No slot stays: all the rows go and the new ones come.
        if (to_ > from_) {
            beginRemoveRows({}, 0, to_ - from_ - 1);
            from_ = to_ = 0;
            endRemoveRows();
        }
        if (to > from) {
            beginInsertRows({}, 0, to - from - 1);
            from_ = from;
            to_ = to;
            endInsertRows();
        }
    } else {
        // The slots that stay keep their rows; the ends are cut and grown.
        if (from > from_) {
            beginRemoveRows({}, 0, from - from_ - 1);
            from_ = from;
            endRemoveRows();
        }
        if (to < to_) {
            beginRemoveRows({}, to - from_, to_ - from_ - 1);
            to_ = to;
            endRemoveRows();
        }
        if (from < from_) {
            beginInsertRows({}, 0, from_ - from - 1);
            from_ = from;
            endInsertRows();
        }
        if (to > to_) {
            beginInsertRows({}, to_ - from_, to - from_ - 1);
            to_ = to;
            endInsertRows();
        }
    }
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
    if (to_ <= from_)
        return;
    for (int slot = from_; slot < to_; ++slot) {
        const int row = rowOf(slot);
        if (row >= topLeft.row() && row <= bottomRight.row())
            Q_EMIT dataChanged(index(slot - from_), index(slot - from_), roles);
    }
}

int CardsInSight::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : to_ - from_;
}

QVariant CardsInSight::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= to_ - from_ || !view_)
        return {};
    const int row = rowOf(from_ + index.row());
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
