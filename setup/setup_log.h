#pragma once

#include <QFile>
#include <QString>

namespace zorv::setup {

// The setup program's log: its steps, one a line, and at the end the result line that the
// program reads ("Zorv-RESULT: " and a number, then a space and a text): 0 installed, 105 the
// program was still running when it had to close, 7 nothing was installed. Without a file it
// writes to the standard error.
class SetupLog {
public:
    explicit SetupLog(const QString& path);

    void say(const QString& line);
    // Writes the result line and gives the number, as the program's exit code.
    int result(int code, const QString& text);

private:
    QFile file;
};

} // namespace zorv::setup
