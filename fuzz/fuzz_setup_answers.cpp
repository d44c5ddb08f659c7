// What the setup program reads of others: a running copy's answer to the request to close (the
// line as read, its line feed with it), and the names of a package's members, each line of the
// bytes one name. Whatever comes, an answer agrees only as "1" and nothing else, a copy too far
// in its end is told only by its "*", and a name that does not lead out of its folder stays in
// it however it is cleaned.
#include "setup/member_list.h"
#include "setup/quit_answer.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::setup;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const QByteArray line = bytes.left(2048);
    const QuitAnswer answer = quitAnswerOf(line, 77);
    check(answer.pid == 77);
    // Agreed: a number alone, without a leading zero.
    const QByteArray said = line.chopped(line.isEmpty() ? 0 : 1);
    const bool number = !said.isEmpty() && said.front() != '0'
        && std::all_of(said.begin(), said.end(), [](char c) { return c >= '0' && c <= '9'; });
    check((answer.kind == QuitAnswer::agreed) == (line.endsWith('\n') && number));
    check(answer.kind != QuitAnswer::agreed || answer.sentence.isEmpty());
    check(answer.kind != QuitAnswer::tooLate || line.contains("* "));
    check((answer.kind != QuitAnswer::refused && answer.kind != QuitAnswer::tooLate) || !answer.sentence.isEmpty());
    check(answer.kind == QuitAnswer::agreed || answer.kind == QuitAnswer::refused || answer.kind == QuitAnswer::tooLate
          || answer.kind == QuitAnswer::silent);
    check(!answer.sentence.contains(u'\n'));

    for (const QByteArray& name : bytes.split('\n')) {
        const QString text = QString::fromUtf8(name);
        if (leadsOut(text))
            continue;
        const QString cleaned = QDir::cleanPath(QStringLiteral("/unpacked/") + text);
        check(cleaned == u"/unpacked" || cleaned.startsWith(QStringLiteral("/unpacked/")));
    }
    return 0;
}
