#pragma once

#include "core/localwall/wall_exchange.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zorv::ui {

// What a read wall file holds, laid out for ticking: the file's notes folded into one row until
// they are opened, then one row per entry (each device, each saved action, the wall settings).
// It keeps the ticks and the opened rows, and writes the counts that stand over the list and
// every form they can take, so that the box keeps room for the widest.
class LaidOutList : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        core::WallExchange::Entry entry;
        QString nameAndAddress;
        QString inShort;
        QString fingerprint;
        bool wantsALook = false;
        bool ticked = false;
        bool open = false;
    };

    explicit LaidOutList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void fill(const QStringList& notes, const QList<core::WallExchange::Entry>& entries);
    void clear();
    bool setTicked(std::int64_t place, bool ticked);
    bool setOpen(std::int64_t place, bool open);
    void unfold();
    QList<std::int64_t> tickedPlaces() const;
    QString nameAndAddressOf(std::int64_t place) const;

    int ticked() const { return tickedCount; }
    bool entries() const { return !rows.isEmpty(); }
    bool otherParts() const { return hasOtherParts; }
    bool isFolded() const { return folded; }
    // The notes not shown as rows of their own.
    int foldedNotes() const { return int(notes.size()) - shownNotes; }
    QString countsText() const;
    QStringList countsForms(const QList<qreal>& digitWidths) const;

    // The few words that matter of an entry, and how fingerprints are shown.
    static QString inShortText(const core::WallExchange::Entry& entry, bool mentionPassword);
    static QString refusalText(const QString& code, bool saysSame);
    static QString fingerprintLines(const QString& text);
    static QString shortFingerprint(const QString& text);
    static int widestNumber(int low, int high, const QList<qreal>& digitWidths);

private:
    enum Role {
        KindRole = Qt::UserRole + 1,
        TextRole,
        PlaceRole,
        NameAndAddressRole,
        InShortRole,
        WantsALookRole,
        VerdictRole,
        SaysRole,
        FingerprintRole,
        CanBeTakenRole,
        TickedRole,
        OpenRole,
        HasTextRole,
        OfAVncServerRole,
    };
    int modelRowOf(qsizetype index) const;
    QString firstSentence() const;
    QString tail() const;

    QStringList notes;
    int shownNotes = 0;
    bool folded = false;
    QList<Row> rows;
    QHash<std::int64_t, qsizetype> rowOfPlace;
    int tickedCount = 0;
    bool noPasswordForAny = false;
    bool hasOtherParts = false;
};

} // namespace zorv::ui
