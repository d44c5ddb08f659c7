#include "app/setup_arguments.h"

namespace zorv::ui {

bool setupArgumentsAllowed(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (argument.contains(QChar(0)))
            return false;
    return arguments.size() == 4 && arguments[0] == QStringLiteral("--install") && !arguments[1].isEmpty()
           && arguments[2] == QStringLiteral("--version") && !arguments[3].isEmpty();
}

QString quoteArgument(const QString& argument)
{
    QString quoted(u'"');
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"')
            quoted += QString(backslashes * 2 + 1, u'\\') + u'"';
        else
            quoted += QString(backslashes, u'\\') + c;
        backslashes = 0;
    }
    return quoted + QString(backslashes * 2, u'\\') + u'"';
}

QString setupCommandLine(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty() || program.contains(QChar(0)) || !setupArgumentsAllowed(arguments))
        return {};
    QString line = quoteArgument(program) + QStringLiteral(" --relay");
    for (const QString& argument : arguments)
        line += u' ' + quoteArgument(argument);
    return line;
}

} // namespace zorv::ui
