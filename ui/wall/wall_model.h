#pragma once

#include "ui/wall/wall_card.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

namespace zorv::ui {

// The class a state word counts in: "online", "no_signal", "attention" (offline, auth, error,
// busy) or empty for every other word.
QString stateClass(const QString& state);
// The class a card counts and is shown in: its state word's, but none for a machine its card
// says is off (a stopped guest, a server that is off), which only "all" shows.
QString stateClass(const WallCard& card);

// The card rows of one window's wall, in the wall's order, with the state counts, the wall's
// groups and the machines picked in this window. Rows only ever change as a whole list: a
// change of membership or order resets the model, a change of contents announces that row only,
// so a card's delegate and its video tile outlive a status change. GUI thread only.
class WallModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int all READ all NOTIFY countsChanged)
    Q_PROPERTY(int online READ online NOTIFY countsChanged)
    Q_PROPERTY(int noSignal READ noSignal NOTIFY countsChanged)
    Q_PROPERTY(int attention READ attention NOTIFY countsChanged)
    Q_PROPERTY(QStringList groups READ groups NOTIFY groupsChanged)

public:
    using Row = WallCard;

    enum Role {
        StreamRole = Qt::UserRole + 1,
        NameRole,
        HostRole,
        StatusRole,
        TitleRole,
        TextRole,
        ActionRole,
        MetaRole,
        PortsRole,
        ServerRole,
        KeyRole,
        LabelRole,
        GroupRole,
        OpenableRole,
        PickedRole,
        SourceRole,
        AwayRole,
        ActableRole,
        NoteRole,
        LargeMetaRole,
        AmtViewRole,
        PictureSizeRole,
        PowerNoteRole,
        ClassRole, // stateClass of the row
        LargeMetaUnsizedRole,
        NotLiveRole,
    };

    explicit WallModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int all() const;
    int online() const;
    int noSignal() const;
    int attention() const;
    QStringList groups() const;

    // The merged wall's whole new list of rows.
    void setRows(QList<Row> rows);
    // The same keys in the same order as now, where only the rows at `changed` may differ.
    void setChangedRows(const QList<Row>& rows, const QList<int>& changed);
    const QList<Row>& rows() const;
    // The row index of a key; -1 when it is not on the wall.
    int indexOf(const QString& key) const;

    // Only actable machines are picked.
    void setPicked(const QString& key, bool on);
    void pickMany(const QStringList& keys);
    void clearPicked();
    bool isPicked(const QString& key) const;
    int pickedCount() const;
    QStringList pickedInOrder() const;

Q_SIGNALS:
    void countsChanged();
    void groupsChanged();
    void pickedChanged();

private:
    int countOf(const QString& stateClass) const;
    void refreshGroups();
    // Stores the row when it differs and announces it; true when it differed.
    bool takeRow(int index, const Row& row, bool& dropped);
    void indexKeys();

    QList<Row> rows_;
    QStringList groups_;
    QSet<QString> picked_;
    QHash<QString, int> index_;
};

} // namespace zorv::ui
