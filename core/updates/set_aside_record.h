#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace zorv::core {

// What the setup program notes in the install folder while it updates it: the ending it gives
// the files it sets aside, the files it set aside (each now at its name and the ending) and the
// files it copied in; names relative to the folder with "/" between their parts.
struct SetAsideRecord {
    QByteArray ending;
    QList<QByteArray> asides;
    QList<QByteArray> copies;
    // Every copy is in: the line "state finishing", which only the setup program reads.
    bool finishing = false;

    friend bool operator==(const SetAsideRecord&, const SetAsideRecord&) = default;
};

// The longest record read.
inline constexpr qint64 maxSetAsideRecordBytes = 1048576;

// A name the record may hold: parts between "/" none empty, none ending in "." or a space, each
// beginning with a letter, a digit or "_" and going on with letters, digits, "_", space, "+",
// "-" or "." (ASCII letters and digits only).
bool isSafeRelativeName(const QByteArray& name);

// Reads a record's lines (a line feed ends each, a carriage return before it is dropped, empty
// lines at the end are dropped): a first line of any text, "Zorv Devozid set-aside record 1",
// lines "ending E" (exactly one; E ".old-update" or "." a digit 2 to 9 ".old-update"),
// "aside NAME", "copy NAME" and "state finishing" (other lines ignored), and last "end of the
// record". Nothing when any of that is broken.
std::optional<SetAsideRecord> parseSetAsideRecord(const QByteArray& bytes);

// The record's text, as parseSetAsideRecord reads it back; `first` is its first line.
QByteArray setAsideRecordText(const QByteArray& first, const SetAsideRecord& record);

} // namespace zorv::core
