#include "ui/ownwall/laid_out_list.h"

#include "core/rules/vnc_address.h"

#include <QCoreApplication>

namespace zorv::ui {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("OwnFiles", text);
}

const LaidOutList::Row& emptyRow()
{
    static const LaidOutList::Row row = [] {
        LaidOutList::Row made;
        made.entry.preTicked = false;
        return made;
    }();
    return row;
}

QString tickedText(int count)
{
    if (count == 0)
        return tr("None is ticked.");
    if (count == 1)
        return tr("1 is ticked.");
    return tr("%1 are ticked.").arg(count);
}

QString wantALookText(int count)
{
    return count == 1 ? tr("1 is not ticked and wants a look.") : tr("%1 are not ticked and want a look.").arg(count);
}

} // namespace

LaidOutList::LaidOutList(QObject* parent)
    : QAbstractListModel(parent)
{
}

int LaidOutList::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return (folded ? 1 : 0) + shownNotes + int(rows.size());
}

QHash<int, QByteArray> LaidOutList::roleNames() const
{
    return {{KindRole, "kind"}, {TextRole, "text"}, {PlaceRole, "place"}, {NameAndAddressRole, "nameAndAddress"},
        {InShortRole, "inShort"}, {WantsALookRole, "wantsALook"}, {VerdictRole, "verdict"}, {SaysRole, "says"},
        {FingerprintRole, "fingerprint"}, {CanBeTakenRole, "canBeTaken"}, {TickedRole, "ticked"}, {OpenRole, "open"},
        {HasTextRole, "hasText"}, {OfAVncServerRole, "ofAVncServer"}};
}

QVariant LaidOutList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const int i = index.row();
    const bool foldRow = folded && i == 0;
    const bool noteRow = !foldRow && i < shownNotes;
    const Row& row = foldRow || noteRow ? emptyRow() : rows.at(i - shownNotes - (folded ? 1 : 0));
    switch (role) {
    case KindRole:
        if (foldRow)
            return QStringLiteral("fold");
        if (noteRow)
            return QStringLiteral("beside");
        return row.entry.kind == 1 ? QStringLiteral("action")
             : row.entry.kind == 2 ? QStringLiteral("settings") : QStringLiteral("device");
    case TextRole:
        if (foldRow) {
            const int hidden = foldedNotes();
            return notes.size() == 1 ? tr("1 note about this file") : tr("%1 notes about this file").arg(hidden);
        }
        return noteRow ? notes.at(i) : QString();
    case PlaceRole:
        return int(row.entry.place);
    case NameAndAddressRole:
        return row.nameAndAddress;
    case InShortRole:
        return row.inShort;
    case WantsALookRole:
        return row.wantsALook;
    case VerdictRole:
        return row.entry.verdict;
    case SaysRole:
        return row.entry.notes;
    case FingerprintRole:
        return row.fingerprint;
    case CanBeTakenRole:
        return row.entry.canBeTaken;
    case TickedRole:
        return row.ticked;
    case OpenRole:
        return row.open;
    case HasTextRole:
        return row.entry.hasText;
    case OfAVncServerRole:
        return core::vnc::isAddress(row.entry.address);
    default:
        return QVariant();
    }
}

void LaidOutList::fill(const QStringList& given, const QList<core::WallExchange::Entry>& entries)
{
    beginResetModel();
    notes = given;
    shownNotes = 0;
    folded = !notes.isEmpty();
    rows.clear();
    rows.reserve(entries.size());
    rowOfPlace.clear();
    tickedCount = 0;
    hasOtherParts = false;
    bool allDevices = true;
    bool anyTakeable = false;
    bool anyPassword = false;
    for (const core::WallExchange::Entry& entry : entries) {
        hasOtherParts = hasOtherParts || entry.kind != 0;
        allDevices = allDevices && entry.kind == 0;
        if (entry.kind == 0 && entry.canBeTaken) {
            anyTakeable = true;
            anyPassword = anyPassword || entry.hasPassword;
        }
    }
    noPasswordForAny = allDevices && anyTakeable && !anyPassword;
    for (const core::WallExchange::Entry& entry : entries) {
        Row row;
        row.entry = entry;
        row.nameAndAddress = entry.title.isEmpty() ? tr("Device %1 of the file").arg(entry.place) : entry.title;
        row.inShort = inShortText(entry, !noPasswordForAny);
        row.fingerprint = entry.canBeTaken ? fingerprintLines(entry.fingerprint) : QString();
        if (entry.canBeTaken) {
            if (entry.kind != 0)
                row.ticked = entry.preTicked;
            else
                row.ticked = !entry.inTheClear && !entry.xnName && entry.addressKind == 0;
        }
        row.wantsALook = entry.canBeTaken && !row.ticked;
        tickedCount += row.ticked ? 1 : 0;
        rowOfPlace.insert(entry.place, rows.size());
        rows.append(row);
    }
    endResetModel();
}

void LaidOutList::clear()
{
    if (notes.isEmpty() && rows.isEmpty())
        return;
    beginResetModel();
    notes.clear();
    rows.clear();
    rowOfPlace.clear();
    shownNotes = 0;
    tickedCount = 0;
    folded = false;
    noPasswordForAny = false;
    hasOtherParts = false;
    endResetModel();
}

int LaidOutList::modelRowOf(qsizetype index) const
{
    return int(index) + shownNotes + (folded ? 1 : 0);
}

bool LaidOutList::setTicked(std::int64_t place, bool ticked)
{
    const auto found = rowOfPlace.constFind(place);
    if (found == rowOfPlace.constEnd())
        return false;
    Row& row = rows[*found];
    if ((ticked && !row.entry.canBeTaken) || row.ticked == ticked)
        return false;
    row.ticked = ticked;
    tickedCount += ticked ? 1 : -1;
    const QModelIndex at = index(modelRowOf(*found));
    Q_EMIT dataChanged(at, at, {TickedRole});
    return true;
}

bool LaidOutList::setOpen(std::int64_t place, bool open)
{
    const auto found = rowOfPlace.constFind(place);
    if (found == rowOfPlace.constEnd() || rows[*found].open == open)
        return false;
    rows[*found].open = open;
    const QModelIndex at = index(modelRowOf(*found));
    Q_EMIT dataChanged(at, at, {OpenRole});
    return true;
}

void LaidOutList::unfold()
{
    if (!folded)
        return;
    beginRemoveRows(QModelIndex(), 0, 0);
    folded = false;
    endRemoveRows();
    beginInsertRows(QModelIndex(), 0, int(notes.size()) - 1);
    shownNotes = int(notes.size());
    endInsertRows();
}

QList<std::int64_t> LaidOutList::tickedPlaces() const
{
    QList<std::int64_t> places;
    for (const Row& row : rows) {
        if (row.ticked)
            places.append(row.entry.place);
    }
    return places;
}

QString LaidOutList::nameAndAddressOf(std::int64_t place) const
{
    const auto found = rowOfPlace.constFind(place);
    return found == rowOfPlace.constEnd() ? QString() : rows.at(*found).nameAndAddress;
}

QString LaidOutList::inShortText(const core::WallExchange::Entry& entry, bool mentionPassword)
{
    if (entry.kind != 0)
        return entry.verdict;
    if (!entry.canBeTaken)
        return refusalText(entry.code, entry.saysSame);
    QStringList said;
    if (entry.inTheClear) {
        said << (core::vnc::isAddress(entry.address) ? tr("Unencrypted (vnc): what is seen and typed goes in the clear")
                                                     : tr("Plain HTTP: its password goes in the clear"));
    }
    if (entry.xnName)
        said << tr("Its address is a name in xn-- form: compare it sign for sign");
    if (entry.addressKind == 1)
        said << tr("Its address is this PC itself");
    else if (entry.addressKind == 2)
        said << tr("Its address is of the kind no router passes on");
    if (said.isEmpty()) {
        if (entry.trust == 1)
            said << tr("Known by its certificate %1").arg(shortFingerprint(entry.fingerprint));
        else if (entry.certificateToReview)
            said << tr("Known by the system's word, not by what it shows first");
        else
            said << tr("Known by the system's word");
    }
    if (!entry.hasPassword && mentionPassword)
        said << tr("No password in the file");
    return said.join(QStringLiteral(" \u00b7 "));
}

QString LaidOutList::refusalText(const QString& code, bool saysSame)
{
    if (code == u"same_device" && saysSame)
        return tr("Cannot be taken: says it is the same device as another, on the wall or earlier in this file");
    if (code == u"not_yet")
        return tr("Cannot be taken: not a device this program speaks to");
    if (code == u"invalid")
        return tr("Cannot be taken: this PC's wall does not keep it as the file has it");
    if (code == u"duplicate")
        return tr("Cannot be taken: on the wall already, or earlier in this file");
    if (code == u"same_device")
        return tr("Cannot be taken: the same certificate as another, on the wall or earlier in this file");
    if (code == u"too_many")
        return tr("Cannot be taken: this PC's wall is full");
    return tr("Cannot be taken");
}

QString LaidOutList::fingerprintLines(const QString& text)
{
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    QStringList lines;
    for (qsizetype i = 0; i < pieces.size(); i += 8)
        lines << pieces.mid(i, 8).join(u':');
    return lines.join(u'\n');
}

QString LaidOutList::shortFingerprint(const QString& text)
{
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() <= 4)
        return text;
    return pieces.mid(0, 2).join(u':') + QStringLiteral(" \u2026 ") + pieces.mid(pieces.size() - 2).join(u':');
}

int LaidOutList::widestNumber(int low, int high, const QList<qreal>& digitWidths)
{
    if (digitWidths.size() != 10)
        return high;
    const auto width = [&](int number) {
        qreal sum = 0;
        for (const QChar c : QString::number(number))
            sum += digitWidths.at(c.digitValue());
        return sum;
    };
    int best = high;
    qreal widest = width(high);
    for (int n = high - 1; n >= low; --n) {
        if (width(n) > widest) {
            widest = width(n);
            best = n;
        }
    }
    return best;
}

QString LaidOutList::firstSentence() const
{
    if (hasOtherParts)
        return tr("%1 items from this file are listed.").arg(rows.size());
    return rows.size() == 1 ? tr("1 device of this file is in this list.")
                            : tr("%1 devices of this file are in this list.").arg(rows.size());
}

QString LaidOutList::tail() const
{
    int refused = 0;
    for (const Row& row : rows)
        refused += row.entry.canBeTaken ? 0 : 1;
    QStringList said;
    if (refused > 0)
        said << tr("%1 cannot be taken.").arg(refused);
    if (noPasswordForAny)
        said << tr("The file has no password for any of them.");
    return said.join(u' ');
}

QString LaidOutList::countsText() const
{
    if (rows.isEmpty())
        return tr("No device of this file is in this list.");
    int look = 0;
    for (const Row& row : rows)
        look += row.wantsALook && !row.ticked ? 1 : 0;
    QStringList said{firstSentence(), tickedText(tickedCount)};
    if (look > 0)
        said << wantALookText(look);
    const QString rest = tail();
    if (!rest.isEmpty())
        said << rest;
    return said.join(u' ');
}

QStringList LaidOutList::countsForms(const QList<qreal>& digitWidths) const
{
    if (rows.isEmpty())
        return {countsText()};
    int refused = 0;
    int look = 0;
    for (const Row& row : rows) {
        refused += row.entry.canBeTaken ? 0 : 1;
        look += row.wantsALook ? 1 : 0;
    }
    const int takeable = int(rows.size()) - refused;
    QStringList tickedForms{tickedText(0)};
    if (takeable >= 1)
        tickedForms << tickedText(1);
    if (takeable > 1)
        tickedForms << tickedText(widestNumber(2, takeable, digitWidths));
    QStringList lookForms{QString()};
    if (look >= 1)
        lookForms << wantALookText(1);
    if (look > 1)
        lookForms << wantALookText(widestNumber(2, look, digitWidths));
    const QString first = firstSentence();
    const QString rest = tail();
    QStringList forms;
    for (const QString& ticked : tickedForms) {
        for (const QString& looking : lookForms) {
            QStringList said{first, ticked};
            if (!looking.isEmpty())
                said << looking;
            if (!rest.isEmpty())
                said << rest;
            forms << said.join(u' ');
        }
    }
    return forms;
}

} // namespace zorv::ui
