#pragma once

#include "core/store/save_file.h"

class QByteArray;
class QDateTime;
class QString;

// Small helpers shared by the alert files (the screen watches file, the alert pictures and
// the incident history).
namespace zorv::core {

// Writes whole through a temporary file that replaces the old one only once every byte is
// written and committed; on any failure the old file stays as it was. The alert files are the
// user's alone; a file the user chose the place of is written for the readers it had.
bool writeWholeFile(const QString& path, const QByteArray& bytes, Readers readers = Readers::userAlone);

// UTC in ISO 8601 with milliseconds and "Z"; the empty text for an invalid time.
QString utcTimeText(const QDateTime& time);

// A time text read back in UTC; invalid when it does not parse as ISO 8601 (milliseconds
// allowed), or when its UTC form lies outside the years 0 to 9999 and could not be written
// again.
QDateTime utcTimeFrom(const QString& text);

} // namespace zorv::core
