#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace zorv::core {
class LocalWall;
struct OwnKvm;
}

namespace zorv::ui {

// The list of this PC's KVMs behind the settings section that shows them: one row per KVM with
// what it is called, where it is, how it is spoken to, its twins on the wall and whether a
// password is missing. While anybody looks, rows are never removed or moved: a KVM taken off
// the wall keeps its row marked gone, a new one gets a row at the end. Nobody looking, it
// follows nothing; the first viewer rebuilds it in wall order. One for the whole program.
// GUI thread only.
class OwnKvmsView : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowTotal NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        HostRole,
        WayRole,
        TwinsRole,
        NoPasswordRole,
        GoneRole,
        FamilyRole,
    };
    struct Row {
        QString key;
        QString name;
        QString host;
        QString way;
        QString twins;
        QString family;
        bool noPassword = false;
        bool gone = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit OwnKvmsView(QObject* parent = nullptr);
    ~OwnKvmsView() override;

    // Follows this wall from now on (none: nothing).
    void watch(core::LocalWall* wall);

    Q_INVOKABLE void begin();
    Q_INVOKABLE void end();

    int rowTotal() const { return int(rows.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    using Groups = QHash<QByteArray, QList<core::OwnKvm>>;
    static Groups byCertificate(const QList<core::OwnKvm>& records);
    Row rowOf(const core::OwnKvm& record, const Groups& groups, const QSet<QString>& withoutPassword) const;
    void wallChanged();
    void refresh();
    void update();

    QPointer<core::LocalWall> wall;
    QMetaObject::Connection changes;
    QMetaObject::Connection news;
    QList<Row> rows;
    int viewers = 0;
};

} // namespace zorv::ui
