#include "ui/ownwall/discovery_view.h"

#include "core/wall/kvm_probe.h"

namespace zorv::ui {

using core::Discovery;

DiscoveryView::DiscoveryView(QObject* parent)
    : QAbstractListModel(parent)
    , discovery(new Discovery(this))
    , networksSource(&Discovery::localNetworks)
{
    follow();
}

DiscoveryView::~DiscoveryView()
{
    if (discovery) {
        disconnect(discovery, nullptr, this, nullptr);
        discovery->stop();
    }
}

void DiscoveryView::follow()
{
    connect(discovery, &Discovery::progress, this, [this](int done, int of) {
        completed = done;
        total = of;
        Q_EMIT changed();
    });
    connect(discovery, &Discovery::found, this, [this](const Discovery::Device& device) {
        if (!active || !busy)
            return;
        beginInsertRows({}, int(rows.size()), int(rows.size()));
        rows.append(device);
        endInsertRows();
        Q_EMIT changed();
    });
    connect(discovery, &Discovery::problem, this, [this](const QString& message) {
        problem = message;
        Q_EMIT changed();
    });
    connect(discovery, &Discovery::finished, this, &DiscoveryView::finish);
    connect(discovery, &QObject::destroyed, this, [this] {
        busy = false;
        state = QStringLiteral("stopped");
        Q_EMIT changed();
    });
}

void DiscoveryView::finish(bool cancelled)
{
    busy = false;
    state = cancelled ? QStringLiteral("stopped") : problem.isEmpty() ? QStringLiteral("complete") : QStringLiteral("failed");
    Q_EMIT changed();
}

int DiscoveryView::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant DiscoveryView::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return {};
    const Discovery::Device& device = rows.at(index.row());
    switch (role) {
    case AddressRole:
        return device.address.toString(QUrl::FullyEncoded);
    case FamilyRole:
        return core::KvmProbe::kindWord(device.family);
    case SupportedRole:
        return !core::KvmProbe::kindWord(device.family).isEmpty();
    case EncryptedRole:
        return device.address.scheme() == u"https";
    default:
        return {};
    }
}

QHash<int, QByteArray> DiscoveryView::roleNames() const
{
    return {{AddressRole, "address"}, {FamilyRole, "family"}, {SupportedRole, "supported"}, {EncryptedRole, "encrypted"}};
}

QVariantList DiscoveryView::networkList() const
{
    QVariantList list;
    for (int at = 0; at < networks.size(); ++at) {
        const Discovery::Network& network = networks.at(at);
        list.append(QVariantMap{{QStringLiteral("label"), network.label},
            {QStringLiteral("address"), network.address},
            {QStringLiteral("cidr"), network.cidr},
            {QStringLiteral("hostCount"), quint64(network.hostCount)},
            {QStringLiteral("selected"), selected.contains(at)}});
    }
    return list;
}

void DiscoveryView::clearRows()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}

void DiscoveryView::dropConfirmation()
{
    confirmationNeeded = false;
    planned = 0;
}

void DiscoveryView::prepare()
{
    closed();
    networks = networksSource ? networksSource() : QList<Discovery::Network>();
    Q_EMIT networksChanged();
}

void DiscoveryView::closed()
{
    if (discovery)
        discovery->stop();
    clearRows();
    networks.clear();
    selected.clear();
    manualScope.clear();
    problem.clear();
    state = QStringLiteral("idle");
    completed = 0;
    total = 0;
    dropConfirmation();
    Q_EMIT networksChanged();
    Q_EMIT changed();
}

void DiscoveryView::selectNetwork(int index, bool on)
{
    if (busy || index < 0 || index >= networks.size())
        return;
    if (on)
        selected.insert(index);
    else
        selected.remove(index);
    problem.clear();
    dropConfirmation();
    Q_EMIT networksChanged();
    Q_EMIT changed();
}

void DiscoveryView::setManualScope(const QString& scope)
{
    if (busy || scope == manualScope)
        return;
    manualScope = scope;
    problem.clear();
    dropConfirmation();
    Q_EMIT changed();
}

void DiscoveryView::setActive(bool on)
{
    if (on == active)
        return;
    active = on;
    if (!active) {
        stop();
        dropConfirmation();
    }
    Q_EMIT changed();
}

QStringList DiscoveryView::scopes() const
{
    QStringList list;
    for (int at = 0; at < networks.size(); ++at) {
        if (selected.contains(at))
            list.append(networks.at(at).cidr);
    }
    const QString typed = manualScope.trimmed();
    if (!typed.isEmpty())
        list.append(typed);
    return list;
}

void DiscoveryView::start(bool confirmed)
{
    if (!active || busy || !discovery)
        return;
    const QStringList asked = scopes();
    const base::Result<Discovery::Plan> plan = Discovery::checkScope(asked);
    if (!plan.ok()) {
        problem = plan.error().messageText();
        dropConfirmation();
        Q_EMIT changed();
        return;
    }
    problem.clear();
    if (plan.value().confirmationNeeded && !(confirmed && confirmationNeeded)) {
        confirmationNeeded = true;
        planned = plan.value().count;
        Q_EMIT changed();
        return;
    }
    const bool withConfirmation = confirmed && confirmationNeeded;
    if (const std::optional<base::Error> refused = discovery->start(asked, withConfirmation)) {
        problem = refused->messageText();
        dropConfirmation();
        Q_EMIT changed();
        return;
    }
    clearRows();
    dropConfirmation();
    completed = 0;
    total = plan.value().count;
    busy = true;
    state = QStringLiteral("searching");
    Q_EMIT changed();
}

void DiscoveryView::stop()
{
    if (busy && discovery)
        discovery->stop();
}

void DiscoveryView::choose(int index)
{
    if (!active || index < 0 || index >= rows.size())
        return;
    const QString family = core::KvmProbe::kindWord(rows.at(index).family);
    if (family.isEmpty())
        return;
    const QString address = rows.at(index).address.toString(QUrl::FullyEncoded);
    stop();
    Q_EMIT addressChosen(address, family);
}

} // namespace zorv::ui
