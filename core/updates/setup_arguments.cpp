#include "core/updates/setup_arguments.h"

#include <QFile>

#include <algorithm>

namespace zorv::core {

QStringList setupArguments(const QString& folder, const QString& log, const QString& version, const QString& sha256,
                           const QString& package)
{
    return {QStringLiteral("--silent"), QStringLiteral("--update"), QStringLiteral("--dir"), folder,
            QStringLiteral("--log"), log, QStringLiteral("--version"), version, QStringLiteral("--sha256"), sha256,
            package};
}

bool isDigestText(const QString& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

bool setupArgumentsAllowed(const QStringList& arguments)
{
    if (arguments.size() != 11)
        return false;
    // The setup program reads each word from the system's bytes of it: a text they do not give
    // back (a lone surrogate) would reach it as another folder, log or package.
    for (const QString& argument : arguments)
        if (argument.isEmpty() || argument.contains(QChar(0))
            || QString::fromLocal8Bit(QFile::encodeName(argument)) != argument)
            return false;
    const QStringList fixed{QStringLiteral("--silent"), QStringLiteral("--update"), QStringLiteral("--dir"),
                            QStringLiteral("--log"), QStringLiteral("--version"), QStringLiteral("--sha256")};
    return arguments.at(0) == fixed.at(0) && arguments.at(1) == fixed.at(1) && arguments.at(2) == fixed.at(2)
        && arguments.at(4) == fixed.at(3) && arguments.at(6) == fixed.at(4) && arguments.at(8) == fixed.at(5)
        && isDigestText(arguments.at(9)) && !arguments.at(10).startsWith(u'-');
}

} // namespace zorv::core
