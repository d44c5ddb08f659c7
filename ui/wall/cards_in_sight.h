#pragma once

#include "ui/wall/wall_view.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSortFilterProxyModel>

namespace zorv::ui {


// The rows of a window's shown machines whose card slots lie in a range: the wall makes card
// items only for these, so a wall of thousands of machines holds the few dozen cards near
// sight. A row's slot is its row among the shown machines, or, while the wall's order is
// being made, its machine's place in that order (its row where the order does not name it).
// Each row carries, besides the shown machines' roles, "row": its row among them. GUI thread.
class CardsInSight : public QSortFilterProxyModel {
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

    // Keeps the rows whose slots lie from `first` to `last`, both included; none where
    // `last` is below `first`.
    Q_INVOKABLE void setRange(int first, int last);
    // The slot of the shown machine with that key; -1 when none is shown.
    Q_INVOKABLE int slotOf(const QString& key) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void viewChanged();
    void rangeChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void readArrangement();
    void slotsShifted();

    QPointer<WallView> view_;
    QList<QMetaObject::Connection> links_;
    QHash<QString, int> arranged_;
    int first_ = 0;
    int last_ = -1;
};

} // namespace zorv::ui
