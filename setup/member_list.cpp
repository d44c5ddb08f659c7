#include "setup/member_list.h"

#include <QFile>

namespace zorv::setup {

std::optional<QList<Member>> membersOf(const QByteArray& names, const QByteArray& longList)
{
    const QList<QByteArray> brief = names.split('\n');
    const QList<QByteArray> full = longList.split('\n');
    if (brief.size() != full.size())
        return std::nullopt;
    QList<Member> members;
    for (qsizetype at = 0; at < brief.size(); ++at) {
        QByteArray line = brief.at(at);
        if (line.isEmpty())
            continue;
        while (line.startsWith("./"))
            line.remove(0, 2);
        if (line.isEmpty() || line == ".")
            continue;
        members.append({QFile::decodeName(line), full.at(at).isEmpty() ? '?' : full.at(at).at(0)});
    }
    return members;
}

bool leadsOut(const QString& name)
{
    return name.startsWith(u'/') || name.split(u'/').contains(QStringLiteral(".."));
}

} // namespace zorv::setup
