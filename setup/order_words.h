#pragma once

#include "setup/setup_run.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zorv::setup {

// The setup program's command line (its arguments after its own name) read into what it is
// asked to do:
//   [--silent] [--update] [--dir FOLDER] [--log FILE] [--version VERSION] [--sha256 DIGEST] PACKAGE
//   [--dir FOLDER] [--log FILE]   (ends an update that did not finish)
// The digest is one of 64 small hexadecimal digits; the package is made absolute, and the
// folder, `defaultFolder` when none is given, absolute and clean.
struct OrderWords {
    std::optional<SetupOrder> order; // none: the words ask nothing this program does
    QString valueMissing;            // the switch that ends the line without its value
};
OrderWords readOrderWords(const QStringList& words, const QString& defaultFolder);

} // namespace zorv::setup
