#pragma once

#include "core/support/jetkvm_rig.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <optional>

// The live line of a JetKVM console in the real program: the binary in a throwaway profile on
// the test's screen, drawn as ZORV_RENDERER says (with OpenGL where it says nothing), a fake
// JetKVM of its own sending key pictures 5 s apart (one picture in `lose` losing a packet on the
// way, where `lose` is above 0), the card enlarged and the console's line read as a screen reader
// reads it, a few times a second. On a healthy stream the line says "Live" once the machine has
// caught up (within `catchUpMostMs`), and until then truly that the picture shown is old; live, it
// drops no more pictures than the rate it says leaves out, for 6 s; on a damaged one, read for
// 8 s, the picture that stands until the next key picture is said to be no live one, how old it
// is, and "Live" never stands long.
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

// The program, drawn as ZORV_RENDERER says (with OpenGL where it says nothing), with one JetKVM
// on its wall: the fake, its password kept; false where the profile could not be made so.
inline bool holdsTheJetKvm(ProgramRig& rig, const test::JetKvmRig& jetKvm, const QString& id, const QString& name)
{
    rig.environment.insert(QStringLiteral("ZORV_RENDERER"),
                           qEnvironmentVariable("ZORV_RENDERER", QStringLiteral("opengl")));
    if (!rig.setAppPassword(QStringLiteral("a long app password")))
        return false;
    core::OwnKvm device;
    device.id = id;
    device.name = name;
    device.kind = QStringLiteral("jetkvm");
    device.address = jetKvm.address().toString();
    rig.holdDevices({device});
    return ProgramRig::holdPassword(device, QStringLiteral("test"));
}

// The longest a healthy stream's line may take to read Live once the console is enlarged: a
// starved machine may show old pictures until a key picture or two later (5 s apart).
constexpr qint64 catchUpMostMs = 15000;

inline void theLineSaysWhatIsShown(int lose)
{
    const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));
    test::JetKvmRig jetKvm;
    QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
    constexpr double rate = 30; // pictures a second the fake sends
    QJsonObject clip{{"size", "640x480"}, {"rate", rate}, {"seconds", 5}, {"keyEvery", 150}};
    if (lose > 0)
        clip["lose"] = lose;
    QVERIFY(jetKvm.set({{"media", QJsonObject{{"video", clip}}}}));
    ProgramRig rig;
    QVERIFY(holdsTheJetKvm(rig, jetKvm, QStringLiteral("0000c0a1"), QStringLiteral("JetKVM of the live line")));
    OnScreen shown;
    QElapsedTimer programFor; // no picture it shows is older than the program
    programFor.start();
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

    // The line, read a few times a second: `until` says when enough was read.
    struct Reading {
        qint64 ms = 0;
        QString line;
    };
    QElapsedTimer watched;
    watched.start();
    const qint64 programBefore = programFor.elapsed();
    const auto readLine = [&](QList<Reading>& into, const std::function<bool(const QList<Reading>&)>& until) {
        while (!until(into)) {
            into.append({watched.elapsed(), liveLineOf(reader, pid)});
            QTest::qWait(300);
        }
    };
    const auto saidOf = [](const QList<Reading>& readings) {
        QStringList lines;
        for (const Reading& reading : readings)
            lines.append(QStringLiteral("%1 ms: %2").arg(reading.ms).arg(reading.line));
        return lines.join(u'\n');
    };
    const QRegularExpression live(QStringLiteral("^Live \u00B7 H\\.264 640 \u00D7 480( \u00B7 ([0-9.]+)/s)? \u00B7 ([0-9]+) dropped$"));
    const QRegularExpression old(QStringLiteral("^Not live \u00B7 H\\.264 640 \u00D7 480 \u00B7 the picture shown is ([0-9]+) s old"
                                                "( \u00B7 ([0-9]+) dropped)?$"));
    // The live's own words that it gives no live picture: a window that opens after another
    // catches up from the last key picture, and one whose pictures were let go waits for the next.
    const QStringList notLiveYet{QStringLiteral("Not live yet: catching up from the JetKVM's last key picture."),
                                 QStringLiteral("Not live: waiting for the JetKVM's next key picture, which it makes "
                                                "only at its own pace.")};

    if (lose > 0) {
        // Over more than a span between key pictures: after each key picture a few pictures
        // show; the one that stands after them is said to be old, not live, within a second or two.
        QList<Reading> readings;
        readLine(readings, [&](const QList<Reading>&) { return watched.elapsed() >= 8000; });
        qint64 longestLive = 0;
        qint64 liveFrom = -1;
        for (const Reading& reading : std::as_const(readings)) {
            if (!reading.line.startsWith(QStringLiteral("Live \u00B7 H.264")))
                liveFrom = -1;
            else if (liveFrom < 0)
                liveFrom = reading.ms;
            if (liveFrom >= 0)
                longestLive = std::max(longestLive, reading.ms - liveFrom);
        }
        const QString said = saidOf(readings);
        bool sawOld = false;
        for (const Reading& reading : std::as_const(readings))
            sawOld = sawOld || old.match(reading.line).hasMatch();
        QVERIFY2(sawOld, qPrintable(said));
        QVERIFY2(longestLive < 2500, qPrintable(said));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
        return;
    }

    // A healthy stream. Until the machine has caught up (a starved one drops what it cannot draw,
    // and the picture then stands until the next key picture, 5 s on), the line says the screen
    // is not live, and what it says is true: the picture shown is old (by an age the program has
    // lived), and the pictures dropped, a count that never falls, or it says in its own words
    // that it catches up or waits for a key picture. Caught up, it reads Live.
    QList<Reading> before;
    readLine(before, [&](const QList<Reading>& read) {
        return (!read.isEmpty() && live.match(read.last().line).hasMatch()) || watched.elapsed() >= catchUpMostMs;
    });
    QVERIFY2(!before.isEmpty() && live.match(before.last().line).hasMatch(), qPrintable(saidOf(before)));
    const Reading caughtUp = before.takeLast();
    qint64 droppedBefore = 0;
    for (const Reading& reading : std::as_const(before)) {
        if (notLiveYet.contains(reading.line))
            continue;
        const QRegularExpressionMatch match = old.match(reading.line);
        QVERIFY2(match.hasMatch() && match.hasCaptured(3), qPrintable(reading.line + u"\n" + saidOf(before)));
        const qint64 age = match.captured(1).toLongLong();
        const qint64 dropped = match.captured(3).toLongLong();
        QVERIFY2(age * 1000 <= programBefore + reading.ms + 1000, qPrintable(reading.line + u"\n" + saidOf(before)));
        QVERIFY2(dropped >= droppedBefore, qPrintable(reading.line + u"\n" + saidOf(before)));
        droppedBefore = dropped;
    }

    // Caught up, it is live from then on, over more than a span between key pictures, with its
    // rate. Of the live stream at most a few pictures made way for newer ones, but for those the
    // rate it says leaves out of the stream's 30 a second (a starved machine draws fewer); where
    // the program itself lost pictures (its queue let them go while it was busy), it says the
    // picture shown is old or that it waits for a key picture, and only then more are dropped.
    QList<Reading> after{caughtUp};
    readLine(after, [&](const QList<Reading>& read) { return read.last().ms - caughtUp.ms >= 6000; });
    const QString said = saidOf(before + after);
    const qint64 droppedAtLive = live.match(caughtUp.line).captured(3).toLongLong();
    QVERIFY2(droppedAtLive >= droppedBefore, qPrintable(said));
    bool lost = false;
    struct LiveReading {
        qint64 ms = 0;
        qint64 dropped = 0;
        std::optional<double> rate; // pictures a second that reached the screen, as it says
        QString line;
    };
    QList<LiveReading> liveReadings; // until it says it fell behind again
    qint64 droppedLast = droppedAtLive;
    std::optional<Reading> lastLive;
    for (const Reading& reading : std::as_const(after)) {
        const QRegularExpressionMatch oldMatch = old.match(reading.line);
        const QRegularExpressionMatch match = live.match(reading.line);
        lost = lost || oldMatch.hasMatch() || notLiveYet.contains(reading.line);
        if (notLiveYet.contains(reading.line))
            continue;
        // Whatever else it says, it is live or the picture is old, and the count of pictures
        // dropped never falls.
        QVERIFY2(match.hasMatch() || (oldMatch.hasMatch() && oldMatch.hasCaptured(3)), qPrintable(reading.line + u"\n" + said));
        const qint64 dropped = (match.hasMatch() ? match : oldMatch).captured(3).toLongLong();
        QVERIFY2(dropped >= droppedLast, qPrintable(reading.line + u"\n" + said));
        droppedLast = dropped;
        if (!match.hasMatch())
            continue;
        lastLive = reading;
        if (!lost)
            liveReadings.append({reading.ms, dropped,
                                 match.hasCaptured(2) && !match.captured(2).isEmpty()
                                     ? std::optional<double>(match.captured(2).toDouble()) : std::nullopt,
                                 reading.line});
    }
    // A rate is measured over the time just past, and lags what the screen does: each span
    // between two readings is drawn at the lower of the rates they say (where one says none yet,
    // at the next one said, else the last one), and the pictures dropped may be twice those left
    // out by it, and a few.
    std::optional<double> nextRate;
    for (qsizetype i = liveReadings.size() - 1; i >= 0; --i) {
        if (liveReadings[i].rate)
            nextRate = liveReadings[i].rate;
        else
            liveReadings[i].rate = nextRate;
    }
    double drawn = 0; // pictures drawn since it read Live, by the rates said
    for (qsizetype i = 1; i < liveReadings.size(); ++i) {
        const LiveReading& reading = liveReadings[i];
        const double seconds = double(reading.ms - liveReadings[i - 1].ms) / 1000.0;
        drawn += std::min({rate, reading.rate.value_or(rate), liveReadings[i - 1].rate.value_or(rate)}) * seconds;
        const double leftOut = rate * double(reading.ms - liveReadings[0].ms) / 1000.0 - drawn;
        QVERIFY2(double(reading.dropped - droppedAtLive) <= 5.0 + 2.0 * leftOut, qPrintable(reading.line + u"\n" + said));
    }
    // By then it says the rate at which pictures reach the screen.
    QVERIFY2(lastLive && lastLive->line.contains(u"/s \u00B7 "), qPrintable(said));
    QCOMPARE(ProgramRig::quit(*program, *window), 0);
}

} // namespace live_line

namespace live_line {

// The console's live line alone (not the words over the picture), as the screen reader has it.
inline QString statusLineOf(ScreenReader& reader, qint64 pid)
{
    static const QRegularExpression line(QStringLiteral("^(Live|Not live) \u00B7 "));
    for (const ScreenReader::Item& item : reader.items(pid)) {
        if (line.match(item.name).hasMatch())
            return item.name;
    }
    return {};
}

// Whether the picture says over itself that it is no live one.
inline bool pictureSaysNotLive(ScreenReader& reader, qint64 pid)
{
    for (const ScreenReader::Item& item : reader.items(pid)) {
        if (item.name == QStringLiteral("Not live"))
            return true;
    }
    return false;
}

// A JetKVM console whose stream stops coming for `stopMs` (its sender holds its video, as a
// device's encoder that stalls or a network that drops its packets), then goes on with every
// picture that came due meanwhile at once. While it stops the line says the screen is not live,
// with the true age of the picture shown, and the picture says so over itself; it never reads
// Live over the stopped stream, nor a fresh age over an owed picture as the due pictures come;
// once a picture that came after is on the screen (or a session the program opened anew sends
// its pictures) it reads Live again.
inline void aStopIsNotLive(qint64 stopMs)
{
    const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));
    test::JetKvmRig jetKvm;
    QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
    QVERIFY(jetKvm.set({{"media", QJsonObject{{"video", QJsonObject{{"size", "640x480"}, {"rate", 30}, {"seconds", 2},
                                                                   {"keyEvery", 30}}}}}}));
    ProgramRig rig;
    QVERIFY(holdsTheJetKvm(rig, jetKvm, QStringLiteral("0000c0a2"), QStringLiteral("JetKVM that stops")));
    OnScreen shown;
    QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
    auto& [program, window, reader, pid] = shown;
    QVERIFY2(reader.waitFor(pid, card, 40000), qPrintable(reader.trouble()));
    QVERIFY(waitUntil([&] {
        if (const auto now = reader.waitFor(pid, card, 0); now && statusLineOf(reader, pid).isEmpty())
            ScreenReader::click(*now, 2);
        return waitUntil([&] { return statusLineOf(reader, pid).contains(u"H.264"); }, 5000);
    }, 40000));
    const QRegularExpression live(QStringLiteral("^Live \u00B7 H\\.264 640 \u00D7 480 \u00B7 [0-9.]+/s \u00B7 [0-9]+ dropped$"));
    const QRegularExpression old(QStringLiteral("^Not live \u00B7 H\\.264 640 \u00D7 480 \u00B7 the picture shown is ([0-9]+) s old"));
    QVERIFY2(waitUntil([&] { return live.match(statusLineOf(reader, pid)).hasMatch(); }, int(catchUpMostMs)),
             qPrintable(statusLineOf(reader, pid)));
    const auto sessions = [&] { return jetKvm.read(QStringLiteral("/fake/signalling")).value(QStringLiteral("sessions")).toInt(); };
    const int held = sessions();

    QElapsedTimer stopped;
    QVERIFY(jetKvm.tell(QStringLiteral("/fake/session"), {{"sending", false}}));
    stopped.start();
    QStringList said;
    bool sawOld = false, pictureSaid = false;
    while (stopped.elapsed() < stopMs) {
        const qint64 at = stopped.elapsed();
        const QString line = statusLineOf(reader, pid);
        said.append(QStringLiteral("%1 ms: %2").arg(at).arg(line));
        const bool anew = sessions() != held; // a session the program opened anew sends again
        // A second to see the stop, and the readings' own lag.
        if (at >= 2500 && !anew) {
            QVERIFY2(!live.match(line).hasMatch(), qPrintable(said.join(u'\n')));
            const QRegularExpressionMatch match = old.match(line);
            if (match.hasMatch()) {
                sawOld = true;
                const qint64 age = match.captured(1).toLongLong() * 1000;
                QVERIFY2(age >= at - 2500 && age <= at + 1000, qPrintable(said.join(u'\n')));
                pictureSaid = pictureSaid || pictureSaysNotLive(reader, pid);
            }
        }
        QTest::qWait(300);
    }
    QVERIFY2(sawOld, qPrintable(said.join(u'\n')));
    QVERIFY2(pictureSaid, qPrintable(said.join(u'\n')));

    // It goes on, every due picture at once (where the session stopped is still the one).
    jetKvm.tell(QStringLiteral("/fake/session"), {{"sending", true}, {"due", true}});
    QElapsedTimer going;
    going.start();
    bool liveAgain = false;
    while (!liveAgain && going.elapsed() < catchUpMostMs) {
        const QString line = statusLineOf(reader, pid);
        said.append(QStringLiteral("+%1 ms: %2").arg(going.elapsed()).arg(line));
        liveAgain = live.match(line).hasMatch();
        const QRegularExpressionMatch match = old.match(line);
        // Not a fresh age over an old picture: what it owed was due before it went on, so the
        // picture shown while it is not live is as old as the time since then at least (less
        // the second the age is said in, and a refresh's lag), however far through the owed
        // pictures the screen is.
        if (match.hasMatch() && sessions() == held)
            QVERIFY2(match.captured(1).toLongLong() * 1000 >= going.elapsed() - 2000, qPrintable(said.join(u'\n')));
        QTest::qWait(300);
    }
    QVERIFY2(liveAgain, qPrintable(said.join(u'\n')));
    QVERIFY(!pictureSaysNotLive(reader, pid));
    QCOMPARE(ProgramRig::quit(*program, *window), 0);
}

} // namespace live_line
