#include "ui/wall/wall_model.h"

#include "ui/wall/wall_collator.h"

#include <QCollator>

#include <algorithm>

namespace zorv::ui {

QString stateClass(const QString& state)
{
    if (state == QLatin1String("online") || state == QLatin1String("no_signal"))
        return state;
    if (state == QLatin1String("offline") || state == QLatin1String("auth") || state == QLatin1String("error")
        || state == QLatin1String("busy"))
        return QStringLiteral("attention");
    return {};
}

QString stateClass(const WallCard& card)
{
    return card.poweredOff ? QString() : stateClass(card.status);
}

WallModel::WallModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int WallModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant WallModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    switch (role) {
    case StreamRole: return QVariant::fromValue(static_cast<uint>(row.stream));
    case NameRole: return row.name;
    case HostRole: return row.host;
    case StatusRole: return row.status;
    case TitleRole: return row.title;
    case TextRole: return row.text;
    case ActionRole: return row.action;
    case MetaRole: return row.meta;
    case PortsRole: return row.ports;
    case ServerRole: return row.server;
    case KeyRole: return row.key;
    case LabelRole: return row.label;
    case GroupRole: return row.group;
    case OpenableRole: return row.openable;
    case PickedRole: return picked_.contains(row.key);
    case SourceRole: return row.source;
    case AwayRole: return row.away;
    case ActableRole: return row.actable;
    case NoteRole: return row.note;
    case LargeMetaRole: return row.largeMeta;
    case LargeMetaUnsizedRole: return row.largeMetaUnsized;
    case AmtViewRole: return row.amtView;
    case PictureSizeRole: return row.pictureSize;
    case PowerNoteRole: return row.powerNote;
    case ClassRole: return stateClass(row);
    case NotLiveRole: return row.notLive;
    default: return {};
    }
}

QHash<int, QByteArray> WallModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {StreamRole, "stream"},       {NameRole, "name"},         {HostRole, "host"},
        {StatusRole, "status"},       {TitleRole, "title"},       {TextRole, "text"},
        {ActionRole, "action"},       {MetaRole, "meta"},         {PortsRole, "ports"},
        {ServerRole, "server"},       {KeyRole, "key"},           {LabelRole, "label"},
        {GroupRole, "group"},         {OpenableRole, "openable"}, {PickedRole, "picked"},
        {SourceRole, "source"},       {AwayRole, "away"},         {ActableRole, "actable"},
        {NoteRole, "note"},           {LargeMetaRole, "largeMeta"}, {AmtViewRole, "amtView"},
        {LargeMetaUnsizedRole, "largeMetaUnsized"},
        {PictureSizeRole, "pictureSize"}, {PowerNoteRole, "powerNote"}, {ClassRole, "shownClass"},
        {NotLiveRole, "notLive"},
    };
    return names;
}

int WallModel::countOf(const QString& wanted) const
{
    return static_cast<int>(
        std::count_if(rows_.cbegin(), rows_.cend(), [&](const Row& row) { return stateClass(row) == wanted; }));
}

int WallModel::all() const
{
    return static_cast<int>(rows_.size());
}

int WallModel::online() const
{
    return countOf(QStringLiteral("online"));
}

int WallModel::noSignal() const
{
    return countOf(QStringLiteral("no_signal"));
}

int WallModel::attention() const
{
    return countOf(QStringLiteral("attention"));
}

QStringList WallModel::groups() const
{
    return groups_;
}

const QList<WallModel::Row>& WallModel::rows() const
{
    return rows_;
}

int WallModel::indexOf(const QString& key) const
{
    return index_.value(key, -1);
}

void WallModel::indexKeys()
{
    index_.clear();
    index_.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i)
        if (!index_.contains(rows_.at(i).key))
            index_.insert(rows_.at(i).key, i);
}

void WallModel::setRows(QList<Row> rows)
{
    const bool sameKeys = rows.size() == rows_.size()
        && std::equal(rows.cbegin(), rows.cend(), rows_.cbegin(),
                      [](const Row& a, const Row& b) { return a.key == b.key; });
    if (sameKeys) {
        bool changed = false;
        bool dropped = false;
        for (int i = 0; i < rows.size(); ++i)
            changed = takeRow(i, rows.at(i), dropped) || changed;
        if (changed) {
            Q_EMIT countsChanged();
            refreshGroups();
        }
        if (dropped)
            Q_EMIT pickedChanged();
        return;
    }

    const qsizetype pickedBefore = picked_.size();
    beginResetModel();
    rows_ = std::move(rows);
    indexKeys();
    QSet<QString> kept;
    for (const Row& row : std::as_const(rows_))
        if (row.actable && picked_.contains(row.key))
            kept.insert(row.key);
    picked_ = std::move(kept);
    endResetModel();
    Q_EMIT countsChanged();
    refreshGroups();
    if (picked_.size() != pickedBefore)
        Q_EMIT pickedChanged();
}

bool WallModel::takeRow(int i, const Row& row, bool& dropped)
{
    if (row == rows_.at(i))
        return false;
    rows_[i] = row;
    if (!row.actable && picked_.remove(row.key))
        dropped = true;
    const QModelIndex at = index(i);
    Q_EMIT dataChanged(at, at, {});
    return true;
}

void WallModel::setChangedRows(const QList<Row>& rows, const QList<int>& changed)
{
    if (rows.size() != rows_.size()) {
        setRows(rows);
        return;
    }
    bool any = false;
    bool dropped = false;
    for (int i : changed)
        if (i >= 0 && i < rows.size())
            any = takeRow(i, rows.at(i), dropped) || any;
    if (any) {
        Q_EMIT countsChanged();
        refreshGroups();
    }
    if (dropped)
        Q_EMIT pickedChanged();
}

void WallModel::refreshGroups()
{
    QStringList found;
    QSet<QString> seen;
    for (const Row& row : std::as_const(rows_))
        if (!row.group.isEmpty() && !seen.contains(row.group)) {
            seen.insert(row.group);
            found.append(row.group);
        }
    const QCollator& collator = wallCollator();
    std::sort(found.begin(), found.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    if (found == groups_)
        return;
    groups_ = std::move(found);
    Q_EMIT groupsChanged();
}

void WallModel::setPicked(const QString& key, bool on)
{
    const int row = indexOf(key);
    if (row < 0 || picked_.contains(key) == on)
        return;
    if (on) {
        if (!rows_.at(row).actable)
            return;
        picked_.insert(key);
    } else {
        picked_.remove(key);
    }
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {PickedRole});
    Q_EMIT pickedChanged();
}

void WallModel::pickMany(const QStringList& keys)
{
    for (const QString& key : keys)
        setPicked(key, true);
}

void WallModel::clearPicked()
{
    if (picked_.isEmpty())
        return;
    picked_.clear();
    if (!rows_.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {PickedRole});
    Q_EMIT pickedChanged();
}

bool WallModel::isPicked(const QString& key) const
{
    return picked_.contains(key);
}

int WallModel::pickedCount() const
{
    return static_cast<int>(picked_.size());
}

QStringList WallModel::pickedInOrder() const
{
    QStringList keys;
    for (const Row& row : rows_)
        if (picked_.contains(row.key))
            keys.append(row.key);
    return keys;
}

} // namespace zorv::ui
