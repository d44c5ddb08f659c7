#pragma once

#include <QByteArray>
#include <QString>

namespace zorv::setup {

// The program a desktop entry of Zorv Setup's making starts: the path in its first line
// `Exec="…/zorv"`, read from at most the entry's first 64 KiB; empty when no line has that form.
QString programOfEntry(const QByteArray& entry);

} // namespace zorv::setup
