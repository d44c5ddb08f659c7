#include "core/updates/set_aside_record.h"

#include <QRegularExpression>

namespace zorv::core {

namespace {

bool isSafePart(const QByteArray& part)
{
    static const QRegularExpression rule(QStringLiteral("\\A[A-Za-z0-9_][A-Za-z0-9_ +.-]*\\z"));
    return !part.isEmpty() && !part.endsWith('.') && !part.endsWith(' ')
        && rule.match(QString::fromLatin1(part)).hasMatch();
}

} // namespace

bool isSafeRelativeName(const QByteArray& name)
{
    const QList<QByteArray> parts = name.split('/');
    return std::all_of(parts.begin(), parts.end(), isSafePart);
}

std::optional<SetAsideRecord> parseSetAsideRecord(const QByteArray& bytes)
{
    if (bytes.size() > maxSetAsideRecordBytes)
        return std::nullopt;
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 4 || lines.at(1) != "Zorv Devozid set-aside record 1" || lines.last() != "end of the record")
        return std::nullopt;
    static const QRegularExpression ending(QStringLiteral("\\A(\\.[2-9])?\\.old-update\\z"));
    SetAsideRecord record;
    bool ended = false;
    for (qsizetype at = 2; at + 1 < lines.size(); ++at) {
        const QByteArray& line = lines.at(at);
        if (line.startsWith("ending ")) {
            const QByteArray word = line.mid(7);
            if (ended || !ending.match(QString::fromLatin1(word)).hasMatch())
                return std::nullopt;
            record.ending = word;
            ended = true;
        } else if (line == "state finishing") {
            record.finishing = true;
        } else if (line.startsWith("aside ") || line.startsWith("copy ")) {
            const bool aside = line.startsWith("aside ");
            const QByteArray name = line.mid(aside ? 6 : 5);
            if (!isSafeRelativeName(name))
                return std::nullopt;
            (aside ? record.asides : record.copies).append(name);
        }
    }
    if (!ended)
        return std::nullopt;
    return record;
}

QByteArray setAsideRecordText(const QByteArray& first, const SetAsideRecord& record)
{
    QByteArray text = first + "\nZorv Devozid set-aside record 1\nending " + record.ending + '\n';
    for (const QByteArray& name : record.asides)
        text += "aside " + name + '\n';
    for (const QByteArray& name : record.copies)
        text += "copy " + name + '\n';
    if (record.finishing)
        text += "state finishing\n";
    return text + "end of the record\n";
}

} // namespace zorv::core
