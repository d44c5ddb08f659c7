#include "setup/desktop_entry.h"

#include <QFile>

namespace zorv::setup {

QString programOfEntry(const QByteArray& entry)
{
    for (const QByteArray& line : entry.left(65536).split('\n'))
        if (line.startsWith("Exec=\"") && line.endsWith("/zorv\""))
            return QFile::decodeName(line.mid(6, line.size() - 7));
    return {};
}

} // namespace zorv::setup
