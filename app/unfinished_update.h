#pragma once

#include <QString>

namespace zorv::ui {

struct MarkerCheck;

// The box of a start that finds an update of the setup program unfinished in the install folder.
// With the setup program beside the program it offers to end the update now: the setup puts
// the earlier version back or finishes the update, and the program in the folder starts again
// in this process's place. Without one, or with a record that cannot be read, it says what to run or remove by hand
// (1); so does a setup that could not end it, with its reason. Shown before the program's
// windows, so never translated.
int offerToEndUpdate(const QString& installFolder, const MarkerCheck& check);

// Runs the setup program beside the program on the folder, as the command the box names would,
// for at most limitMs, with a box that says it works (the event loop turns meanwhile): empty
// when it ended the update, else its reason.
QString endWithSetup(const QString& folder, int limitMs);
QString endingUpdateText();

// The program in the folder takes this process's place, as a start by hand would begin, with
// the environment this process was started with: the copy that ran here is not the one in the
// folder any more. Only when that could not be done does it come back.
void startAgain(const QString& folder);

// The offer's words, and the name of its button that ends the update.
QString endUpdateOffer();
QString endUpdateButton();

} // namespace zorv::ui
