#include "core/updates/setup_arguments.h"

namespace zorv::core {

QStringList setupArguments(const QString& folder, const QString& log, const QString& version, const QString& package)
{
    return {QStringLiteral("--silent"), QStringLiteral("--update"), QStringLiteral("--dir"), folder,
            QStringLiteral("--log"), log, QStringLiteral("--version"), version, package};
}

bool setupArgumentsAllowed(const QStringList& arguments)
{
    if (arguments.size() != 9)
        return false;
    for (const QString& argument : arguments)
        if (argument.isEmpty() || argument.contains(QChar(0)))
            return false;
    const QStringList fixed{QStringLiteral("--silent"), QStringLiteral("--update"), QStringLiteral("--dir"),
                            QStringLiteral("--log"), QStringLiteral("--version")};
    return arguments.at(0) == fixed.at(0) && arguments.at(1) == fixed.at(1) && arguments.at(2) == fixed.at(2)
        && arguments.at(4) == fixed.at(3) && arguments.at(6) == fixed.at(4) && !arguments.at(8).startsWith(u'-');
}

} // namespace zorv::core
