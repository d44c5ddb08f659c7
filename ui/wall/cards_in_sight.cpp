#include "ui/wall/cards_in_sight.h"

#include "ui/wall/wall_model.h"
#include "ui/wall/wall_view.h"

namespace zorv::ui {

CardsInSight::CardsInSight(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // The slot of a row hangs on its key and place only, never on what else a row says.
    setDynamicSortFilter(false);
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
        links_.append(connect(view_, &WallView::arrangementChanged, this, &CardsInSight::readArrangement));
        links_.append(connect(view_, &WallView::arrangingChanged, this, &CardsInSight::readArrangement));
    }
    arranged_.clear();
    if (view_ && view_->arranging())
        for (qsizetype i = 0; i < view_->arrangement().size(); ++i)
            arranged_.insert(view_->arrangement().at(i), int(i));
    setSourceModel(view_ ? view_->shown() : nullptr);
    if (view_) {
        // Rows that come, go or move shift the slots of the rows after them.
        WallFilter* shown = view_->shown();
        links_.append(connect(shown, &QAbstractItemModel::rowsInserted, this, &CardsInSight::slotsShifted));
        links_.append(connect(shown, &QAbstractItemModel::rowsRemoved, this, &CardsInSight::slotsShifted));
        links_.append(connect(shown, &QAbstractItemModel::rowsMoved, this, &CardsInSight::slotsShifted));
        links_.append(connect(shown, &QAbstractItemModel::layoutChanged, this, &CardsInSight::slotsShifted));
    }
    Q_EMIT viewChanged();
}

void CardsInSight::setRange(int first, int last)
{
    if (first == first_ && last == last_)
        return;
    first_ = first;
    last_ = last;
    invalidateRowsFilter();
    Q_EMIT rangeChanged();
}

int CardsInSight::slotOf(const QString& key) const
{
    if (!view_)
        return -1;
    const auto arranged = arranged_.constFind(key);
    if (arranged != arranged_.cend())
        return *arranged;
    const WallFilter& shown = *view_->shown();
    for (int row = 0; row < shown.rowCount(); ++row)
        if (shown.index(row, 0).data(WallModel::KeyRole).toString() == key)
            return row;
    return -1;
}

void CardsInSight::slotsShifted()
{
    invalidateRowsFilter();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {RowRole});
}

void CardsInSight::readArrangement()
{
    QHash<QString, int> arranged;
    if (view_ && view_->arranging())
        for (qsizetype i = 0; i < view_->arrangement().size(); ++i)
            arranged.insert(view_->arrangement().at(i), int(i));
    if (arranged == arranged_)
        return;
    arranged_ = std::move(arranged);
    invalidateRowsFilter();
}

bool CardsInSight::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (last_ < first_)
        return false;
    int slot = sourceRow;
    if (!arranged_.isEmpty()) {
        const QString key = sourceModel()->index(sourceRow, 0, sourceParent).data(WallModel::KeyRole).toString();
        slot = arranged_.value(key, sourceRow);
    }
    return slot >= first_ && slot <= last_;
}

QVariant CardsInSight::data(const QModelIndex& index, int role) const
{
    if (role == RowRole)
        return index.isValid() ? QVariant(mapToSource(index).row()) : QVariant();
    return QSortFilterProxyModel::data(index, role);
}

QHash<int, QByteArray> CardsInSight::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(RowRole, QByteArrayLiteral("row"));
    return names;
}

} // namespace zorv::ui
