// What the setup program reads of files it did not write: tar's two lists of a package's
// members (the bytes before the first zero the short list, those after it the long one) and a
// desktop entry (the bytes whole). Whatever the bytes, every member has a relative name and a
// kind from its own line, and an entry's program is a path ending in "/zorv" or nothing.
#include "setup/desktop_entry.h"
#include "setup/member_list.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::setup;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QByteArray names = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray longList = cut < 0 ? bytes : bytes.mid(cut + 1);
    if (const std::optional<QList<Member>> members = membersOf(names, longList)) {
        check(names.count('\n') == longList.count('\n'));
        check(members->size() <= names.count('\n') + 1);
        for (const Member& member : *members) {
            check(!member.name.isEmpty() && member.name != QStringLiteral("."));
            check(!member.name.startsWith(QStringLiteral("./")));
            check(member.kind != '\n');
        }
    } else {
        check(names.count('\n') != longList.count('\n'));
    }

    const QString program = programOfEntry(bytes);
    check(program.isEmpty() || program.endsWith(QStringLiteral("/zorv")));
    check(program.isEmpty() || bytes.contains("Exec=\""));
    return 0;
}
