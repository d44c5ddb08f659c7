#pragma once

#include "ui/wall/wall_view.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

namespace zorv::ui {

// The shown machines whose card slots lie in a range, in slot order: the wall makes card items
// only for these, so a wall of thousands of machines holds the few dozen cards near sight. A
// machine's slot is its row among the shown machines or, while the wall's order is being made,
// its place in that order. A move of the range adds and drops rows at its ends only, so the
// cards that stay in sight keep their items. Each row carries the shown machines' roles and
// "row": its row among them. GUI thread only.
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
    // The slots held: [from, to), cut to the shown machines.
    std::pair<int, int> held(int first, int last) const;
    int slotCount() const;
    // The row among the shown machines of a slot; -1 for none.
    int rowOf(int slot) const;
    void readAgain();
    void rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    QPointer<WallView> view_;
    QList<QMetaObject::Connection> links_;
    QHash<QString, int> rows_;  // key -> row among the shown machines
    QStringList arranged_;       // while arranging: the keys by slot
    int first_ = 0;
    int last_ = -1;
    int from_ = 0; // slots held: [from_, to_)
    int to_ = 0;
};

} // namespace zorv::ui
