#include "ui/ownwall/own_kvms_view.h"

#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/local_wall.h"
#include "core/rules/kvm_address.h"
#include "core/store/own_kvm.h"

namespace zorv::ui {

using core::OwnKvm;

OwnKvmsView::OwnKvmsView(QObject* parent)
    : QAbstractListModel(parent)
{
}

OwnKvmsView::~OwnKvmsView() = default;

void OwnKvmsView::watch(core::LocalWall* followed)
{
    disconnect(changes);
    disconnect(news);
    wall = followed;
    if (followed) {
        changes = connect(followed, &core::LocalWall::changed, this, &OwnKvmsView::wallChanged);
        news = connect(followed, &core::LocalWall::cameToSomething, this, &OwnKvmsView::wallChanged);
    }
    if (viewers > 0)
        refresh();
}

void OwnKvmsView::begin()
{
    if (++viewers == 1)
        refresh();
}

void OwnKvmsView::end()
{
    if (viewers > 0)
        --viewers;
}

void OwnKvmsView::wallChanged()
{
    if (viewers > 0)
        update();
}

OwnKvmsView::Groups OwnKvmsView::byCertificate(const QList<OwnKvm>& records)
{
    Groups groups;
    for (const OwnKvm& record : records) {
        if (record.known_by_certificate)
            groups[record.certificate].append(record);
    }
    return groups;
}

OwnKvmsView::Row OwnKvmsView::rowOf(const OwnKvm& record, const Groups& groups, const QSet<QString>& withoutPassword) const
{
    Row row;
    row.key = record.id;
    row.family = record.kind;
    row.host = core::authorityOf(record);
    row.name = record.name.isEmpty() ? row.host : record.name;
    row.way = record.inTheClear() ? QStringLiteral("plain")
        : record.known_by_certificate ? QStringLiteral("certificate")
                                      : QStringLiteral("windows");
    if (record.known_by_certificate) {
        QList<OwnKvm> others = groups.value(record.certificate);
        others.removeIf([&](const OwnKvm& other) { return other.id == record.id; });
        QStringList names;
        while (const std::optional<OwnKvm> twin = core::findSameDevice(others, record)) {
            names.append(core::kvmCalled(*twin));
            others.removeIf([&](const OwnKvm& other) { return other.id == twin->id; });
        }
        row.twins = names.join(QStringLiteral(", "));
    }
    row.noPassword = !wall->passwordKept(record.id) || withoutPassword.contains(record.id);
    return row;
}

void OwnKvmsView::refresh()
{
    QList<Row> next;
    if (wall) {
        const QList<OwnKvm>& records = wall->kvms();
        const Groups groups = byCertificate(records);
        const QSet<QString> withoutPassword = wall->withoutPassword();
        for (const OwnKvm& record : records)
            next.append(rowOf(record, groups, withoutPassword));
    }
    bool sameKeys = next.size() == rows.size();
    for (int at = 0; sameKeys && at < next.size(); ++at)
        sameKeys = next.at(at).key == rows.at(at).key;
    if (sameKeys) {
        for (int at = 0; at < next.size(); ++at) {
            if (next.at(at) == rows.at(at))
                continue;
            rows[at] = next.at(at);
            Q_EMIT dataChanged(index(at), index(at), {});
        }
        return;
    }
    beginResetModel();
    rows = next;
    endResetModel();
    Q_EMIT countChanged();
}

void OwnKvmsView::update()
{
    if (!wall)
        return;
    const QList<OwnKvm>& records = wall->kvms();
    const Groups groups = byCertificate(records);
    const QSet<QString> withoutPassword = wall->withoutPassword();
    QHash<QString, qsizetype> at;
    for (qsizetype position = 0; position < records.size(); ++position)
        at.insert(records.at(position).id, position);

    QSet<QString> seen;
    for (int position = 0; position < rows.size(); ++position) {
        const Row& present = rows.at(position);
        seen.insert(present.key);
        Row next;
        if (at.contains(present.key)) {
            next = rowOf(records.at(at.value(present.key)), groups, withoutPassword);
        } else {
            next = present;
            next.gone = true;
            next.twins.clear();
            next.noPassword = false;
        }
        if (next == present)
            continue;
        rows[position] = next;
        Q_EMIT dataChanged(index(position), index(position), {});
    }
    for (const OwnKvm& record : records) {
        if (seen.contains(record.id))
            continue;
        seen.insert(record.id);
        const int position = int(rows.size());
        beginInsertRows({}, position, position);
        rows.append(rowOf(record, groups, withoutPassword));
        endInsertRows();
        Q_EMIT countChanged();
    }
}

int OwnKvmsView::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant OwnKvmsView::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows.size() || index.column() != 0)
        return {};
    const Row& row = rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case NameRole:
        return row.name;
    case HostRole:
        return row.host;
    case WayRole:
        return row.way;
    case TwinsRole:
        return row.twins;
    case NoPasswordRole:
        return row.noPassword;
    case GoneRole:
        return row.gone;
    case FamilyRole:
        return row.family;
    default:
        return {};
    }
}

QHash<int, QByteArray> OwnKvmsView::roleNames() const
{
    return {{KeyRole, "key"}, {NameRole, "name"}, {HostRole, "host"}, {WayRole, "way"}, {TwinsRole, "twins"},
        {NoPasswordRole, "noPassword"}, {GoneRole, "gone"}, {FamilyRole, "family"}};
}

} // namespace zorv::ui
