#pragma once

#include "core/localwall/discovery.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>

namespace zorv::ui {

// The search of this PC's networks behind the Discovery box: the networks to tick, a typed
// scope, one search through a Discovery of its own, and the devices it found as rows. Choosing
// a row only hands its address and family on; signing in and which certificate to remember
// stay with the add box. The add screen makes one per box. GUI thread only.
class DiscoveryView : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList networks READ networkList NOTIFY networksChanged)
    Q_PROPERTY(QString manualScope READ typedScope WRITE setManualScope NOTIFY changed)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(int completed READ completedCount NOTIFY changed)
    Q_PROPERTY(int total READ totalCount NOTIFY changed)
    Q_PROPERTY(int count READ rowTotal NOTIFY changed)
    Q_PROPERTY(QString state READ stateWord NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool confirmationNeeded READ asksConfirmation NOTIFY changed)
    Q_PROPERTY(int planned READ plannedCount NOTIFY changed)
public:
    enum Role { AddressRole = Qt::UserRole + 1, FamilyRole, SupportedRole, EncryptedRole };
    using NetworksSource = std::function<QList<core::Discovery::Network>()>;

    explicit DiscoveryView(QObject* parent = nullptr);
    ~DiscoveryView() override;

    // Where prepare() reads this PC's networks from (tests).
    void useNetworks(NetworksSource source) { networksSource = std::move(source); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList networkList() const;
    QString typedScope() const { return manualScope; }
    bool isActive() const { return active; }
    bool isBusy() const { return busy; }
    int completedCount() const { return completed; }
    int totalCount() const { return total; }
    int rowTotal() const { return int(rows.size()); }
    QString stateWord() const { return state; }
    QString problemText() const { return problem; }
    bool asksConfirmation() const { return confirmationNeeded; }
    int plannedCount() const { return planned; }

    void setManualScope(const QString& scope);
    void setActive(bool on);

    Q_INVOKABLE void prepare();
    Q_INVOKABLE void closed();
    Q_INVOKABLE void selectNetwork(int index, bool selected);
    Q_INVOKABLE void start(bool confirmed);
    Q_INVOKABLE void start() { start(false); }
    Q_INVOKABLE void stop();
    Q_INVOKABLE void choose(int index);

Q_SIGNALS:
    void changed();
    void networksChanged();
    void addressChosen(QString address, QString family);

private:
    void follow();
    void finish(bool cancelled);
    void clearRows();
    void dropConfirmation();
    QStringList scopes() const;

    QPointer<core::Discovery> discovery;
    NetworksSource networksSource;
    QList<core::Discovery::Network> networks;
    QSet<int> selected;
    QList<core::Discovery::Device> rows;
    QString manualScope;
    QString state = QStringLiteral("idle");
    QString problem;
    bool active = false;
    bool busy = false;
    int completed = 0;
    int total = 0;
    bool confirmationNeeded = false;
    int planned = 0;
};

} // namespace zorv::ui
