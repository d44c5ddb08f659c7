#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace zorv::ui {

// A window's short-lived notices: what was just done, what went wrong, what is under way.
// Told notices go by themselves after a display time that grows with their length; working
// notices stay until removed; a notice told while the window is not seen waits, without a
// display time, until it is. At most five notices are listed, unless working and waiting ones
// make up more: those are never pushed out. GUI thread only; nothing here fails.
class Notices : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Kind { Info = 0, Ok = 1, Error = 2, Working = 3 };
    Q_ENUM(Kind)

    enum Role { TextRole = Qt::UserRole + 1, KindRole, NumberRole };

    struct Notice {
        int number = 0;
        Kind kind = Info;
        QString text;
        bool waitsToBeSeen = false;
    };

    // Starts a display time: after `ms` milliseconds `done` runs, unless the notices are gone
    // by then. The default is a single-shot Qt timer; tests hand their own clock.
    using Timer = std::function<void(int ms, std::function<void()> done)>;

    explicit Notices(QObject* parent = nullptr, int timePercent = 100);
    ~Notices() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(notices.size()); }

    void tell(Kind kind, const QString& text);
    void tellWhenSeen(Kind kind, const QString& text);
    // Answers the notice's number, which names it until it is removed.
    int startWorking(const QString& text);
    // Nothing when no notice has that number.
    void remove(int number);
    void clear();
    void setSeen(bool seen);
    bool seen() const { return seenNow; }
    // The notices still waiting to be seen, oldest first, taken out of this list.
    QList<QPair<Kind, QString>> takeWaiting();

    // How long a told notice of that kind and text stays, in milliseconds.
    int displayTime(Kind kind, const QString& text) const;
    const QList<Notice>& all() const { return notices; }
    void useTimer(Timer timer);

Q_SIGNALS:
    void countChanged();

private:
    int add(Kind kind, const QString& text, bool waits);
    void removeLater(int number, Kind kind, const QString& text);
    int rowOf(int number) const;

    QList<Notice> notices;
    int lastNumber = 0;
    int timePercent;
    bool seenNow = true;
    Timer timer;
};

} // namespace zorv::ui
