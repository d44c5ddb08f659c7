#pragma once

namespace zorv::ui {

// The ends that skip the teardown, each told by a line on standard error, an outcome in the
// run's crash record and, where no signal handler tells it, an event in the video diagnostics
// journal:
// - a second end signal ("end_signal", the signal's number as its code), told by its handler;
// - the setup program's hand-over deadline ("hand_over_deadline"), then the process ends at
//   once with exit code 0;
// - a call to exit() from anywhere but main's own return, a library's ("exit_call");
// - the display lost (told and ended by endForLostDisplay, before Qt or Xlib reach their
//   exit()).
// Installed once, early in main; main says when its own return comes.
void watchSuddenEnds();
// Main's own end is next: an exit() from now on is the run's own.
void mainReturns();
// The hand-over's deadline passed: tells it, then ends the process at once with exit code 0, and
// after the forced end's time for words (EndSignals::forcedEndWordsMs) whatever its words still wait for (a record or a journal on a file system
// that hangs).
[[noreturn]] void endForHandOver();
// Tells an end that skips the teardown: its words on standard error, its outcome in the run's
// crash record and its event in the video diagnostics journal, waited for (up to 2 s).
void tellEnd(const char* words, const char* outcome, const char* event);
// Ends the process with that exit code ms from now, whatever it does then (words that wait for a
// file system that hangs), from a thread of its own; false when that thread could not be started.
bool endAfter(int ms, int exitCode);
// An end that was told already (the display lost): an exit() that still came would not be told again.
void suddenEndTold();

// The name of an end or fault signal ("SIGTERM", "SIGSEGV"); async-signal-safe.
const char* signalName(int signal);
// Writes the texts, one after the other, to standard error with async-signal-safe calls only.
void writeToStandardError(const char* first, const char* second = "", const char* third = "");

} // namespace zorv::ui
