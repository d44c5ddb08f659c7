#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

namespace zorv::ui {

// The whole file, read in one go: "unreadable" when it does not open, "too_large" when it
// holds more than limit bytes (a file of exactly limit bytes is read whole).
base::Result<QByteArray> readWholeFile(const QString& path, qint64 limit);

// Writes the bytes as the file, whole or not at all: they reach the disk under a name of their
// own beside it and take its place in one move, so that a failure or a kill leaves either the
// file as it was or the new one whole. "unwritten" with the system's words for why.
base::Result<void> writeWholeFile(const QString& path, const QByteArray& bytes);

} // namespace zorv::ui
