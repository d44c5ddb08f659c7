#include "platform/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zorv::platform {

namespace {

const QLatin1String entryGroup("[Desktop Entry]");
// An entry is a few lines; anything far larger is not one of ours.
constexpr qint64 largestEntry = 65536;

QString autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/autostart");
}

// A string value of a desktop entry: backslashes and line breaks escaped.
QString escapedValue(const QString& text)
{
    QString value;
    value.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': value += QLatin1String("\\\\"); break;
        case '\n': value += QLatin1String("\\n"); break;
        case '\r': value += QLatin1String("\\r"); break;
        case '\t': value += QLatin1String("\\t"); break;
        default: value += c;
        }
    }
    if (value.startsWith(QLatin1Char(' ')))
        value.replace(0, 1, QLatin1String("\\s"));
    return value;
}

QString unescapedValue(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        switch (value[++i].unicode()) {
        case 's': text += QLatin1Char(' '); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case 't': text += QLatin1Char('\t'); break;
        case '\\': text += QLatin1Char('\\'); break;
        default: text += c; text += value[i];
        }
    }
    return text;
}

} // namespace

QString autostartEntryPath(const QString& name)
{
    QString file;
    for (QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            file += c;
        else if (!file.isEmpty() && !file.endsWith(QLatin1Char('-')))
            file += QLatin1Char('-');
    }
    while (file.endsWith(QLatin1Char('-')))
        file.chop(1);
    if (file.isEmpty())
        file = QStringLiteral("zorv");
    return autostartFolder() + QLatin1Char('/') + file + QLatin1String(".desktop");
}

QString autostartCommand(const QString& programPath)
{
    // Inside double quotes only " ` $ and \ are special, each taken literally after a
    // backslash; a percent sign would be a field code anywhere, and is doubled.
    QString command = QStringLiteral("\"");
    for (QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            command += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            command += QLatin1Char('%');
        command += c;
    }
    command += QLatin1Char('"');
    return command;
}

std::optional<AutostartEntry> readAutostartEntry(const QString& name)
{
    QFile file(autostartEntryPath(name));
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestEntry)
        return std::nullopt;
    const QString text = QString::fromUtf8(file.read(largestEntry));

    AutostartEntry entry;
    bool hasCommand = false;
    bool inGroup = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == entryGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || line.startsWith(QLatin1Char('#')) || equals < 0)
            continue;
        const QStringView key = line.left(equals).trimmed();
        const QStringView value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec") && !hasCommand) {
            entry.command = unescapedValue(value);
            hasCommand = true;
        } else if (key == QLatin1String("Hidden")) {
            entry.hidden = value == QLatin1String("true");
        }
    }
    if (!hasCommand)
        return std::nullopt;
    return entry;
}

std::optional<QString> writeAutostartEntry(const QString& name, const QString& command)
{
    const QString path = autostartEntryPath(name);
    QDir().mkpath(autostartFolder()); // a failure shows when the file is written
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QString text = entryGroup + QLatin1String("\nType=Application\nName=") + escapedValue(name)
        + QLatin1String("\nExec=") + escapedValue(command) + QLatin1Char('\n');
    file.write(text.toUtf8());
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> removeAutostartEntry(const QString& name)
{
    if (::unlink(QFile::encodeName(autostartEntryPath(name)).constData()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace zorv::platform
