#pragma once

#include <QString>

namespace zorv::ui {

// The name without trailing dots and spaces.
QString tidyFileName(const QString& name);
// The tidied name ending in ".zorv" for a sealed file or ".json" for a plain one; the other
// ending is replaced, the wanted one kept in its own letter case.
QString withWallFileExtension(const QString& name, bool sealed);
// "zorv-" and today's date, with the wall file's extension.
QString defaultWallFileName(bool sealed);
// The notice after an export, naming the file when a name is given.
QString exportedText(bool sealed, const QString& fileName);

// How a text from a file or a server is shown: as a line of text, as typed text (line breaks
// marked and kept), or as a place (everything beyond printable ASCII made visible). Characters
// that could hide or pass for others are shown as "<U+XXXX>".
enum class ShownAs { text, typing, place };
QString visibleText(const QString& text, ShownAs way);
QString visibleTyping(const QString& text);

} // namespace zorv::ui
