#pragma once

#include "ui/wall/wall_view.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

namespace zorv::ui {

// The shown machines whose card slots lie in a range: the wall makes card items only for these,
// so a wall of thousands of machines holds the few dozen cards near sight. A machine's slot is
// its row among the shown machines or, while the wall's order is being made, its place in that
// order. A move of the range, or of a machine in the order being made, only drops the machines
// that leave it and adds those that come, so the cards that stay keep their items (and glide to
// their new slots). Each row carries the shown machines' roles and "row": its row among them.
// GUI thread only.
class CardsInSight : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::WallView* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int first READ first NOTIFY rangeChanged)
    Q_PROPERTY(int last READ last NOTIFY rangeChanged)

public:
    enum Role { RowRole = Qt::UserRole + 1000 };

    explicit CardsInSight(QObject* parent = nullptr);

    WallView* view() const;
    void setView(WallView* view);
    int first() const { return first_; }
    int last() const { return last_; }

    // Keeps the slots from `first` to `last`, both included; none where `last` is below `first`.
    Q_INVOKABLE void setRange(int first, int last);
    // The slot of the shown machine with that key; -1 when none is shown.
    Q_INVOKABLE int slotOf(const QString& key) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void viewChanged();
    void rangeChanged();

private:
    // The keys of the slots in the range.
    QStringList wanted() const;
    // Drops the rows that are no longer wanted and adds the wanted ones not held.
    void follow();
    void readRows();
    void readAgain();
    void readArrangement();
    void rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    QPointer<WallView> view_;
    QList<QMetaObject::Connection> links_;
    QHash<QString, int> rows_;  // key -> row among the shown machines
    QStringList arranged_;       // while arranging: the keys by slot
    QStringList held_;           // the keys of the rows, in no particular order
    int first_ = 0;
    int last_ = -1;
};

} // namespace zorv::ui
