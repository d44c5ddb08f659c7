#pragma once

#include "core/support/jetkvm_rig.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

// The live line of a JetKVM console in the real program: the binary in a throwaway profile on
// the test's screen, drawn as ZORV_RENDERER says (with OpenGL where it says nothing), a fake
// JetKVM of its own sending key pictures 5 s apart (one picture in `lose` losing a packet on the
// way, where `lose` is above 0), the card enlarged and the console's line read as a screen reader
// reads it, a few times a second, for 8 s. On a healthy stream the line says "Live" once caught
// up, with no picture dropped; on a damaged one, the picture that stands until the next key
// picture is said to be no live one, how old it is, and "Live" never stands long.
namespace live_line {

using namespace zorv;
using namespace person;

// The console's live line, as the screen reader has it; empty while there is none.
inline QString liveLineOf(ScreenReader& reader, qint64 pid)
{
    static const QRegularExpression line(QStringLiteral("^(Live \u00B7 |Not live)"));
    for (const ScreenReader::Item& item : reader.items(pid)) {
        if (line.match(item.name).hasMatch())
            return item.name;
    }
    return {};
}

inline void theLineSaysWhatIsShown(int lose)
{
    const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));
    test::JetKvmRig jetKvm;
    QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
    QJsonObject clip{{"size", "640x480"}, {"rate", 30}, {"seconds", 5}, {"keyEvery", 150}};
    if (lose > 0)
        clip["lose"] = lose;
    QVERIFY(jetKvm.set({{"media", QJsonObject{{"video", clip}}}}));
    ProgramRig rig;
    rig.environment.insert(QStringLiteral("ZORV_RENDERER"),
                           qEnvironmentVariable("ZORV_RENDERER", QStringLiteral("opengl")));
    QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
    core::OwnKvm device;
    device.id = QStringLiteral("0000c0a1");
    device.name = QStringLiteral("JetKVM of the live line");
    device.kind = QStringLiteral("jetkvm");
    device.address = jetKvm.address().toString();
    rig.holdDevices({device});
    QVERIFY(ProgramRig::holdPassword(device, QStringLiteral("test")));
    OnScreen shown;
    QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
    auto& [program, window, reader, pid] = shown;

    const std::optional<ScreenReader::Item> jetKvmCard = reader.waitFor(pid, card, 40000);
    QVERIFY2(jetKvmCard, qPrintable(reader.trouble()));
    // Enlarged with a double click (again, where one came before the window took clicks).
    QVERIFY2(waitUntil([&] {
        // Where the card lies now: the wall may have settled since.
        if (const auto now = reader.waitFor(pid, card, 0); now && liveLineOf(reader, pid).isEmpty())
            ScreenReader::click(*now, 2);
        return waitUntil([&] { return liveLineOf(reader, pid).contains(u"H.264"); }, 5000);
    }, 40000), qPrintable([&] {
                 QStringList names;
                 for (const ScreenReader::Item& item : reader.items(pid))
                     names.append(item.name);
                 return names.join(u" | ");
             }()));

    // The line, read over more than a span between key pictures.
    QStringList lines;
    qint64 longestLive = 0;
    QElapsedTimer watched, liveSince;
    watched.start();
    while (watched.elapsed() < 8000) {
        const QString line = liveLineOf(reader, pid);
        const bool live = line.startsWith(QStringLiteral("Live \u00B7 H.264"));
        if (!live)
            liveSince.invalidate();
        else if (!liveSince.isValid())
            liveSince.start();
        longestLive = std::max(longestLive, liveSince.isValid() ? liveSince.elapsed() : 0);
        lines.append(QStringLiteral("%1 ms: %2").arg(watched.elapsed()).arg(line));
        QTest::qWait(300);
    }
    const QString said = lines.join(u'\n');
    const QRegularExpression old(QStringLiteral("^[0-9]+ ms: Not live \u00B7 H\\.264 640 \u00D7 480 \u00B7 the picture "
                                                "shown is [0-9]+ s old"),
                                 QRegularExpression::MultilineOption);
    if (lose == 0) {
        // Caught up, it is live from then on, with its rate, and at most a few pictures of the
        // live stream made way for newer ones (on a loaded machine); where the program itself
        // lost pictures (its queue let them go while it was busy), it says the picture shown is
        // old, and only then more are dropped.
        const QRegularExpression live(QStringLiteral(": Live \u00B7 H\\.264 640 \u00D7 480( \u00B7 [0-9.]+/s)? \u00B7 ([0-9]+) dropped$"));
        const qsizetype firstLive = lines.indexOf(QRegularExpression(QStringLiteral(".*: Live \u00B7 H\\.264.*")));
        QVERIFY2(firstLive >= 0 && firstLive < lines.size() / 3, qPrintable(said));
        bool lost = false;
        for (const QString& line : lines.mid(firstLive)) {
            lost = lost || old.match(line).hasMatch();
            const QRegularExpressionMatch match = live.match(line);
            QVERIFY2(lost || (match.hasMatch() && match.captured(2).toInt() <= 5), qPrintable(line + u"\n" + said));
        }
        QVERIFY2(lines.last().contains(u"/s \u00B7 "), qPrintable(said));
    } else {
        // After each key picture a few pictures show; the one that stands after them is said
        // to be old, not live, within a second or two.
        QVERIFY2(old.globalMatch(said).hasNext(), qPrintable(said));
        QVERIFY2(longestLive < 2500, qPrintable(said));
    }
    QCOMPARE(ProgramRig::quit(*program, *window), 0);
}

} // namespace live_line
