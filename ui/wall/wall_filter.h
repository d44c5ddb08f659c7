#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>

namespace zorv::ui {

// The order of a state class when problems come first: "attention" 0, "no_signal" 1,
// "online" 2, any other 3.
int stateRank(const QString& stateClass);

// One window's wall as shown: narrowed to a state class, a search text and a group, and sorted
// by name, group or state, or kept in the wall's own order. While the wall's order is being
// arranged it shows one source's machines only, unsorted. GUI thread only.
class WallFilter : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(QString show READ show WRITE setShow NOTIFY showChanged)
    Q_PROPERTY(QString find READ find WRITE setFind NOTIFY findChanged)
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(QString order READ order WRITE setOrder NOTIFY orderChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit WallFilter(QObject* parent = nullptr);

    QString show() const;
    void setShow(const QString& show);
    QString find() const;
    void setFind(const QString& find);
    QString group() const;
    void setGroup(const QString& group);
    // "name", "group" or "state"; any other word is the wall's own order (empty).
    QString order() const;
    void setOrder(const QString& order);
    int count() const;

    // Shows only the machines of the source with that key, unsorted (on), or ends that (off).
    void onlySource(bool on, const QString& key);
    bool oneSource() const;

    // Filters anew, as after a change of the wall's groups, which the group test reads.
    void refilter();

Q_SIGNALS:
    void showChanged();
    void findChanged();
    void groupChanged();
    void orderChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void narrow(QString& field, const QString& value, void (WallFilter::*changed)());
    void sortAsChosen();

    QString show_ = QStringLiteral("all");
    QString find_;
    QString group_;
    QString order_;
    bool oneSource_ = false;
    QString sourceKey_;
};

// The keys of a model's rows in its order (the "key" role of every row).
QStringList keysShown(const QAbstractItemModel& model);

} // namespace zorv::ui
