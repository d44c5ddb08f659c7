#include "setup/quit_answer.h"

#include <QRegularExpression>

namespace zorv::setup {

QuitAnswer quitAnswerOf(const QByteArray& line, qint64 pid)
{
    // "N", "N reason" or "N* reason", and nothing else: "N " is no agreement.
    static const QRegularExpression form(QStringLiteral("\\A([1-9][0-9]*)(?:(\\*)? (.+))?\\z"));
    const auto match = line.endsWith('\n') ? form.match(QString::fromUtf8(line.chopped(1))) : QRegularExpressionMatch();
    if (!match.hasMatch())
        return {QuitAnswer::silent, QStringLiteral("Zorv's answer was not understood"), pid};
    if (!match.hasCaptured(3))
        return {QuitAnswer::agreed, {}, pid};
    return {match.captured(2).isEmpty() ? QuitAnswer::refused : QuitAnswer::tooLate, match.captured(3), pid};
}

} // namespace zorv::setup
