#include "support/person.h"

#include "support/program_rig.h"
#include "support/screen_colours.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <optional>

namespace person {

bool OnScreen::start(ProgramRig& rig)
{
    window = rig.startFocused(program);
    if (!window)
        return false;
    pid = program->processId();
    return reader.open();
}

QString OnScreen::trouble() const
{
    return window ? reader.trouble() : QStringLiteral("the program's window was not drawn");
}

QRegularExpression exactly(const QString& words)
{
    return QRegularExpression(u'^' + QRegularExpression::escape(words) + u'$');
}

QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished();
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

void typeText(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void press(const QString& keys)
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

std::optional<ScreenReader::Item> cardNamed(ScreenReader& reader, qint64 pid, const QString& name)
{
    return reader.waitFor(pid, QRegularExpression(u'^' + QRegularExpression::escape(name)
                                                  + QStringLiteral("\\. Press Enter to enlarge\\.$")), 0);
}

QString cardWords(ScreenReader& reader, qint64 pid, const QString& name)
{
    const std::optional<ScreenReader::Item> card = cardNamed(reader, pid, name);
    return card ? card->description : QStringLiteral("no card");
}

QString whatShows(ScreenReader& reader, qint64 pid)
{
    QStringList names;
    for (const auto& item : reader.items(pid))
        names.append(item.name);
    return u"it shows: " + names.join(QStringLiteral(" | "));
}

bool cardShows(ScreenReader& reader, qint64 pid, const QString& name, const QColor& colour)
{
    const std::optional<ScreenReader::Item> card = cardNamed(reader, pid, name);
    return card && screen::shareOf(screen::at(screen::middleOf(card->place)), colour) > 0.5;
}

bool waitForFocusOn(ScreenReader& reader, qint64 pid, const QString& name)
{
    return waitUntil([&] {
        const auto now = reader.waitFor(pid, exactly(name), 0);
        return now && now->focused;
    });
}

bool pressOn(ScreenReader& reader, qint64 pid, const QRegularExpression& name)
{
    const auto last = [&]() -> std::optional<ScreenReader::Item> {
        std::optional<ScreenReader::Item> found;
        for (const auto& item : reader.items(pid))
            if (name.match(item.name).hasMatch() && item.enabled && !item.place.isEmpty())
                found = item;
        return found;
    };
    std::optional<ScreenReader::Item> before;
    return waitUntil([&] {
        const auto now = last();
        if (now && before && now->place == before->place) {
            ScreenReader::click(*now);
            return true;
        }
        before = now;
        return false;
    });
}

bool pressOnceStill(ScreenReader& reader, qint64 pid, const QRegularExpression& name)
{
    std::optional<QRect> before;
    QElapsedTimer still;
    return waitUntil([&] {
        std::optional<ScreenReader::Item> now;
        for (const auto& item : reader.items(pid))
            if (name.match(item.name).hasMatch() && item.enabled && !item.place.isEmpty())
                now = item;
        if (!now || now->place != before) {
            before = now ? std::optional(now->place) : std::nullopt;
            still.start();
            return false;
        }
        if (still.elapsed() < 700)
            return false;
        ScreenReader::click(*now);
        return true;
    });
}

bool typeInTheConsole(ScreenReader& reader, qint64 pid, const QString& line)
{
    if (!pressOn(reader, pid, exactly(QStringLiteral("Type text"))))
        return false;
    QGuiApplication::clipboard()->setText(line);
    if (!pressOn(reader, pid, exactly(QStringLiteral("Paste from clipboard"))))
        return false;
    const bool pasted = waitUntil([&] {
        for (const auto& item : reader.items(pid))
            if (item.editable && item.text == line)
                return true;
        return false;
    });
    return pasted && pressOn(reader, pid, exactly(QStringLiteral("Continue")))
           && reader.waitFor(pid, exactly(line)) && pressOn(reader, pid, exactly(QStringLiteral("Type text")));
}

std::optional<ScreenReader::Item> showing(ScreenReader& reader, qint64 pid, const QRegularExpression& name)
{
    std::optional<ScreenReader::Item> found;
    for (const auto& item : reader.items(pid))
        if (name.match(item.name).hasMatch() && !item.place.isEmpty())
            found = item;
    return found;
}

bool aLineHasTheKeys(ScreenReader& reader, qint64 pid)
{
    return waitUntil([&] {
        for (const auto& item : reader.items(pid))
            if (item.editable && item.focused)
                return true;
        return false;
    });
}

void leaveTheSpot()
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("5"), QStringLiteral("900")});
}

bool answerTheFileBox(qint64 pid, const QString& window, const QString& path)
{
    QString box;
    if (!waitUntil([&] {
            for (const QString& one : ProgramRig::waitForWindows(pid, 2, 500))
                if (one != window)
                    box = one;
            return !box.isEmpty();
        }))
        return false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    typeText(path);
    press(QStringLiteral("Return"));
    return waitUntil([&] { return ProgramRig::waitForWindows(pid, 2, 200).size() < 2; });
}

bool pressPasswordLine(ScreenReader& reader, qint64 pid, int count, int index)
{
    QList<QRect> lines;
    QList<QRect> before;
    const bool found = waitUntil([&] {
        lines.clear();
        for (const auto& item : reader.items(pid))
            if (item.editable && item.name.isEmpty() && !item.place.isEmpty())
                lines.append(item.place);
        std::sort(lines.begin(), lines.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
        const bool still = lines == before;
        before = lines;
        return lines.size() == count && still;
    });
    if (!found)
        return false;
    const QPoint at = lines.at(index).center();
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    return true;
}

} // namespace person
