#pragma once

#include <QByteArray>
#include <QString>

namespace zorv::setup {

// What a running copy answered the request to close.
struct QuitAnswer {
    enum Kind { none, agreed, refused, tooLate, silent, hungUp };
    Kind kind = none; // none: no copy listens; hungUp: it ended the connection unanswered
    QString sentence;
    qint64 pid = 0; // the copy that agreed
};

// The answer line of the copy with that process, as read with its line feed: a number alone
// agrees; a number, a space and the reason refuses; a number, "* " and the reason says the
// request came too late. A line without its line feed (one longer than was read) or of any
// other form is not understood.
QuitAnswer quitAnswerOf(const QByteArray& line, qint64 pid);

} // namespace zorv::setup
