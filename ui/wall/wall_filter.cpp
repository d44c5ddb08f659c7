#include "ui/wall/wall_filter.h"

#include "ui/wall/wall_collator.h"
#include "ui/wall/wall_model.h"

#include <QCollator>

namespace zorv::ui {

int stateRank(const QString& stateClass)
{
    if (stateClass == QLatin1String("attention"))
        return 0;
    if (stateClass == QLatin1String("no_signal"))
        return 1;
    if (stateClass == QLatin1String("online"))
        return 2;
    return 3;
}

namespace {

// The class a row counts in, as the wall's model gives it; by its state word in other models.
QString classOf(const QModelIndex& at)
{
    const QVariant given = at.data(WallModel::ClassRole);
    return given.isValid() ? given.toString() : stateClass(at.data(WallModel::StatusRole).toString());
}

} // namespace

WallFilter::WallFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, changed, this, &WallFilter::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &WallFilter::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &WallFilter::countChanged);
}

QString WallFilter::show() const
{
    return show_;
}

QString WallFilter::find() const
{
    return find_;
}

QString WallFilter::group() const
{
    return group_;
}

QString WallFilter::order() const
{
    return order_;
}

int WallFilter::count() const
{
    return rowCount();
}

bool WallFilter::oneSource() const
{
    return oneSource_;
}

void WallFilter::narrow(QString& field, const QString& value, void (WallFilter::*changed)())
{
    if (value == field)
        return;
    field = value;
    invalidateFilter();
    Q_EMIT(this->*changed)();
    Q_EMIT countChanged();
}

void WallFilter::setShow(const QString& show)
{
    narrow(show_, show, &WallFilter::showChanged);
}

void WallFilter::setFind(const QString& find)
{
    narrow(find_, find, &WallFilter::findChanged);
}

void WallFilter::setGroup(const QString& group)
{
    narrow(group_, group, &WallFilter::groupChanged);
}

void WallFilter::setOrder(const QString& order)
{
    const bool known =
        order == QLatin1String("name") || order == QLatin1String("group") || order == QLatin1String("state");
    const QString taken = known ? order : QString();
    if (taken == order_)
        return;
    order_ = taken;
    invalidate();
    sortAsChosen();
    Q_EMIT orderChanged();
}

void WallFilter::onlySource(bool on, const QString& key)
{
    const QString value = on ? key : QString();
    if (on == oneSource_ && value == sourceKey_)
        return;
    oneSource_ = on;
    sourceKey_ = value;
    invalidateFilter();
    invalidate();
    sortAsChosen();
    Q_EMIT countChanged();
}

void WallFilter::refilter()
{
    invalidateFilter();
    Q_EMIT countChanged();
}

void WallFilter::sortAsChosen()
{
    sort(!order_.isEmpty() && !oneSource_ ? 0 : -1, Qt::AscendingOrder);
}

bool WallFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return false;
    const QModelIndex at = model->index(sourceRow, 0, sourceParent);
    const auto text = [&](int role) { return at.data(role).toString(); };
    if (oneSource_)
        return text(WallModel::SourceRole) == sourceKey_;
    if (!group_.isEmpty() && text(WallModel::GroupRole) != group_) {
        // A group that has left the wall narrows nothing until a machine of it comes back.
        const auto* wall = qobject_cast<const WallModel*>(model);
        if (!wall || wall->groups().contains(group_))
            return false;
    }
    if (show_ != QLatin1String("all") && classOf(at) != show_)
        return false;
    const QString needle = find_.trimmed();
    if (needle.isEmpty())
        return true;
    for (int role : {WallModel::NameRole, WallModel::HostRole, WallModel::GroupRole})
        if (text(role).contains(needle, Qt::CaseInsensitive))
            return true;
    return false;
}

bool WallFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QCollator& collator = wallCollator();
    const auto text = [](const QModelIndex& at, int role) { return at.data(role).toString(); };
    if (order_ == QLatin1String("group")) {
        const QString a = text(left, WallModel::GroupRole);
        const QString b = text(right, WallModel::GroupRole);
        if (a.isEmpty() != b.isEmpty())
            return b.isEmpty();
        const int compared = collator.compare(a, b);
        if (compared != 0)
            return compared < 0;
    } else if (order_ == QLatin1String("state")) {
        const int a = stateRank(classOf(left));
        const int b = stateRank(classOf(right));
        if (a != b)
            return a < b;
    }
    return collator.compare(text(left, WallModel::NameRole), text(right, WallModel::NameRole)) < 0;
}

QStringList keysShown(const QAbstractItemModel& model)
{
    QStringList keys;
    const int count = model.rowCount();
    keys.reserve(count);
    for (int row = 0; row < count; ++row)
        keys.append(model.index(row, 0).data(WallModel::KeyRole).toString());
    return keys;
}

} // namespace zorv::ui
