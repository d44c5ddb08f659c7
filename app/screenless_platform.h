#pragma once

#include <QString>

namespace zorv::ui {

// What stops the start on a Qt platform that draws its windows for no screen (Qt's "offscreen"
// and "minimal", as a test shell's QT_QPA_PLATFORM left set chooses): the program would run with
// its window seen by nobody. The sentence for standard error, naming the platform and what chose
// it (`chosenBy`, the value of QT_QPA_PLATFORM, empty when unset: where it does not name the
// platform, the command line's "-platform" chose it); empty on any other platform.
QString screenlessPlatformProblem(const QString& platform, const QString& chosenBy);

} // namespace zorv::ui
