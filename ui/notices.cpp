#include "ui/notices.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zorv::ui {

namespace {

// At most this many notices stay listed once a new one comes, besides working and waiting ones.
constexpr int kept = 5;

QString kindWord(Notices::Kind kind)
{
    switch (kind) {
    case Notices::Ok:
        return QStringLiteral("ok");
    case Notices::Error:
        return QStringLiteral("error");
    case Notices::Working:
        return QStringLiteral("working");
    default:
        return QStringLiteral("info");
    }
}

} // namespace

Notices::Notices(QObject* parent, int timePercent)
    : QAbstractListModel(parent)
    , timePercent(timePercent)
{
    timer = [this](int ms, std::function<void()> done) { QTimer::singleShot(ms, this, std::move(done)); };
}

Notices::~Notices() = default;

int Notices::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant Notices::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() != 0 || index.row() >= count())
        return {};
    const Notice& notice = notices.at(index.row());
    switch (role) {
    case TextRole:
        return notice.text;
    case KindRole:
        return kindWord(notice.kind);
    case NumberRole:
        return notice.number;
    default:
        return {};
    }
}

QHash<int, QByteArray> Notices::roleNames() const
{
    return {{TextRole, "text"}, {KindRole, "kind"}, {NumberRole, "number"}};
}

void Notices::tell(Kind kind, const QString& text)
{
    if (kind == Working)
        kind = Info;
    const int number = add(kind, text, false);
    removeLater(number, kind, text);
}

void Notices::tellWhenSeen(Kind kind, const QString& text)
{
    if (seenNow || kind == Working) {
        tell(kind, text);
        return;
    }
    add(kind, text, true);
}

int Notices::startWorking(const QString& text)
{
    return add(Working, text, false);
}

void Notices::remove(int number)
{
    const int row = rowOf(number);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    notices.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

void Notices::clear()
{
    if (notices.isEmpty())
        return;
    beginResetModel();
    notices.clear();
    endResetModel();
    Q_EMIT countChanged();
}

void Notices::setSeen(bool seen)
{
    if (seen == seenNow)
        return;
    seenNow = seen;
    if (!seen)
        return;
    for (Notice& notice : notices) {
        if (!notice.waitsToBeSeen)
            continue;
        notice.waitsToBeSeen = false;
        removeLater(notice.number, notice.kind, notice.text);
    }
}

QList<QPair<Notices::Kind, QString>> Notices::takeWaiting()
{
    QList<QPair<Kind, QString>> taken;
    for (int row = 0; row < count();) {
        if (!notices.at(row).waitsToBeSeen) {
            ++row;
            continue;
        }
        taken.append({notices.at(row).kind, notices.at(row).text});
        beginRemoveRows({}, row, row);
        notices.removeAt(row);
        endRemoveRows();
        Q_EMIT countChanged();
    }
    return taken;
}

int Notices::displayTime(Kind kind, const QString& text) const
{
    const qint64 base = kind == Error ? 8000 : 4000;
    const qint64 reading = 70 * std::min<qint64>(text.size(), 1000);
    const qint64 time = std::min<qint64>(12000, std::max(base, reading));
    return static_cast<int>(time * timePercent / 100);
}

void Notices::useTimer(Timer given)
{
    timer = std::move(given);
}

int Notices::add(Kind kind, const QString& text, bool waits)
{
    while (count() >= kept) {
        const auto oldest = std::find_if(notices.cbegin(), notices.cend(), [](const Notice& notice) {
            return notice.kind != Working && !notice.waitsToBeSeen;
        });
        if (oldest == notices.cend())
            break;
        remove(oldest->number);
    }
    const int row = count();
    beginInsertRows({}, row, row);
    notices.append({++lastNumber, kind, text, waits});
    endInsertRows();
    Q_EMIT countChanged();
    return lastNumber;
}

void Notices::removeLater(int number, Kind kind, const QString& text)
{
    QPointer<Notices> self(this);
    timer(displayTime(kind, text), [self, number] {
        if (self)
            self->remove(number);
    });
}

int Notices::rowOf(int number) const
{
    for (int row = 0; row < count(); ++row) {
        if (notices.at(row).number == number)
            return row;
    }
    return -1;
}

} // namespace zorv::ui
