#pragma once

#include "support/screen_reader.h"

#include <QColor>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <QProcess>

#include <functional>
#include <memory>
#include <optional>

class ProgramRig;

// What a person does to the program in a whole-program test: keys and text through xdotool,
// and presses on what a screen reader finds by its words.
namespace person {

// The program as a person finds it on the screen: started by the rig with its first window
// drawn and given the keys (ProgramRig::startFocused), and a screen reader open on it. A test
// takes its parts by name: auto& [program, window, reader, pid] = shown.
struct OnScreen {
    std::unique_ptr<QProcess> program;
    std::optional<QString> window;
    ScreenReader reader;
    qint64 pid = 0;

    // False when the window was not drawn or no screen reader opened; trouble() says which.
    bool start(ProgramRig& rig);
    QString trouble() const;
};

// A name that is exactly these words.
QRegularExpression exactly(const QString& words);
// Runs xdotool with the arguments; what it printed.
QString xdotool(const QStringList& arguments);
// Types the text as keys on the keyboard, into whatever has the focus.
void typeText(const QString& text);
// Presses the keys (xdotool's names, "ctrl+comma") into whatever has the focus.
void press(const QString& keys);
// Waits for the condition, looking again every 50 ms; false when it did not come within ms.
bool waitUntil(const std::function<bool()>& condition, int ms = 30000);
// The card of the machine named so, as the wall shows it now (no wait).
std::optional<ScreenReader::Item> cardNamed(ScreenReader& reader, qint64 pid, const QString& name);
// What that card says of its machine now, as a screen reader reads it out: its state, why, and
// what to do, joined by " · " (empty for a live machine); "no card" when there is none.
QString cardWords(ScreenReader& reader, qint64 pid, const QString& name);
// Whether that card's middle shows the colour (more than half of it), as the eye sees it now.
bool cardShows(ScreenReader& reader, qint64 pid, const QString& name, const QColor& colour);
// Waits until the item named exactly so has the keyboard focus; false when it did not come.
bool waitForFocusOn(ScreenReader& reader, qint64 pid, const QString& name);
// Presses the item named so (the last of that name: the one on the box on top) once it shows
// and has stopped moving (a box grows as it opens); false when none came.
bool pressOn(ScreenReader& reader, qint64 pid, const QRegularExpression& name);
// Presses the item named so (the last of that name) once it has held its place for 700 ms: a
// console's rows fit themselves to their width again a moment after control is taken, so a
// place read twice may still be gone by the click. False when none came to rest.
bool pressOnceStill(ScreenReader& reader, qint64 pid, const QRegularExpression& name);
// Presses the showing password line of that place from the top (lines that take text without
// telling their name), once there are `count` of them and they hold still; false when they did
// not come.
bool pressPasswordLine(ScreenReader& reader, qint64 pid, int count, int index);
// Types the line on the machine held in the console through the console's own typing box:
// opened with its "Type text", the line pasted there from the clipboard (keys that programs
// make never reach a held machine), continued, and typed once its question shows the line.
// False when a step did not come (what the reader saw last is in its trouble()).
bool typeInTheConsole(ScreenReader& reader, qint64 pid, const QString& line);

// The names of what shows in the program's windows now, for a failure's message.
QString whatShows(ScreenReader& reader, qint64 pid);
// The showing item whose name matches (the last of them), enabled or not; no wait.
std::optional<ScreenReader::Item> showing(ScreenReader& reader, qint64 pid, const QRegularExpression& name);
// Waits until a line (an editable item) has the keyboard; false when none came to have it.
bool aLineHasTheKeys(ScreenReader& reader, qint64 pid);
// The hand leaves the spot where it last pressed: a press where the pointer already stood,
// after what stands there has changed, is not heard by the program.
void leaveTheSpot();
// The program's file box (Qt's own), once it shows beside the wall window: given the keyboard,
// told the file's path and accepted with Enter; false when it did not come or go.
bool answerTheFileBox(qint64 pid, const QString& window, const QString& path);

} // namespace person
