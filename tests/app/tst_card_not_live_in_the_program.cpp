// test-needs: keyring display
// test-links: x11
// The real program with a fake JetKVM (or the fake PiKVM, its H.264 over Janus) on its wall, in
// two windows side by side: one shows the machine's console, the other its card. The machine's
// stream stops for 5 s: the console says it is not live, and the card says it too, over its
// picture, with the picture's age, the picture dimmed; once the stream goes on, both are live
// again.
#include "core/support/kvmd_fake.h"
#include "support/live_line.h"
#include "support/screen_colours.h"

using namespace live_line;

namespace {

// How bright a picture is, on the whole: the mean of its pixels' grey.
double brightnessOf(const QImage& picture)
{
    if (picture.isNull())
        return 0;
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            sum += qGray(picture.pixel(x, y));
    return sum / (double(picture.width()) * picture.height());
}

} // namespace

class CardNotLiveInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCardSaysWhatTheConsoleSays_data();
    void theCardSaysWhatTheConsoleSays();
};

void CardNotLiveInTheProgramTest::theCardSaysWhatTheConsoleSays_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("JetKVM") << QStringLiteral("jetkvm");
    QTest::newRow("PiKVM") << QStringLiteral("kvmd");
}

void CardNotLiveInTheProgramTest::theCardSaysWhatTheConsoleSays()
{
    QFETCH(QString, kind);
    const QString name = QStringLiteral("KVM of two windows");
    const QRegularExpression card(u'^' + QRegularExpression::escape(name) + QStringLiteral("\\. Press Enter to enlarge\\.$"));
    const QJsonObject video{{"size", "640x480"}, {"rate", 30}, {"seconds", 2}, {"keyEvery", 30}};
    test::JetKvmRig jetKvm;
    test::KvmdFake kvmd;
    ProgramRig rig;
    // Its sender holds its video (false) or goes on with every picture due meanwhile (true).
    std::function<bool(bool)> sending;
    if (kind == u"jetkvm") {
        QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
        QVERIFY(jetKvm.set({{"media", QJsonObject{{"video", video}}}}));
        QVERIFY(holdsTheJetKvm(rig, jetKvm, QStringLiteral("0000c0a3"), name));
        sending = [&](bool on) {
            return jetKvm.tell(QStringLiteral("/fake/session"), on ? QJsonObject{{"sending", true}, {"due", true}}
                                                                    : QJsonObject{{"sending", false}});
        };
    } else {
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        QVERIFY(kvmd.tell(QStringLiteral("/fake/live"), {{"video", video}}));
        rig.environment.insert(QStringLiteral("ZORV_RENDERER"), qEnvironmentVariable("ZORV_RENDERER", QStringLiteral("opengl")));
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        const core::OwnKvm device = ProgramRig::device(QStringLiteral("0000c0a4"), name, kind, kvmd.url());
        rig.holdDevices({device});
        QVERIFY(ProgramRig::holdPassword(device, QStringLiteral("test")));
        sending = [&](bool on) {
            return kvmd.tell(QStringLiteral("/fake/live"), on ? QJsonObject{{"sending", true}, {"due", true}}
                                                              : QJsonObject{{"sending", false}});
        };
    }
    OnScreen shown;
    QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
    auto& [program, window, reader, pid] = shown;
    QVERIFY2(reader.waitFor(pid, card, 40000), qPrintable(reader.trouble()));

    // A second window, beside the first: each half the screen.
    press(QStringLiteral("ctrl+n"));
    const QStringList windows = ProgramRig::waitForWindows(pid, 2);
    QCOMPARE(windows.size(), 2);
    const QString second = windows.at(windows.at(0) == *window ? 1 : 0);
    for (const auto& [at, x] : {std::pair{*window, 0}, std::pair{second, 960}}) {
        xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), at, QStringLiteral("950"), QStringLiteral("900")});
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), at, QString::number(x), QStringLiteral("0")});
    }
    // The card of each window, by where it lies.
    const auto cardIn = [&](bool right) -> std::optional<ScreenReader::Item> {
        for (const ScreenReader::Item& item : reader.items(pid))
            if (card.match(item.name).hasMatch() && !item.place.isEmpty() && (item.place.center().x() >= 960) == right)
                return item;
        return std::nullopt;
    };
    QVERIFY2(waitUntil([&] { return cardIn(false) && cardIn(true); }, 20000), qPrintable(whatShows(reader, pid)));
    // The console in the second window (the hand away from where an earlier row pressed).
    leaveTheSpot();
    QVERIFY2(waitUntil([&] {
        if (const auto now = cardIn(true); now && statusLineOf(reader, pid).isEmpty())
            ScreenReader::click(*now, 2);
        return waitUntil([&] { return statusLineOf(reader, pid).contains(u"H.264"); }, 5000);
    }, 40000), qPrintable(statusLineOf(reader, pid) + u" | " + liveLineOf(reader, pid)));
    const QRegularExpression live(QStringLiteral("^Live \u00B7 H\\.264 [0-9]+ \u00D7 [0-9]+ \u00B7 [0-9.]+/s \u00B7 [0-9]+ dropped$"));
    const QRegularExpression old(QStringLiteral("^Not live \u00B7 H\\.264 [0-9]+ \u00D7 [0-9]+ \u00B7 the picture shown is ([0-9]+) s old"));
    const QRegularExpression cardOld(QStringLiteral("^Not live \u00B7 The picture shown is ([0-9]+) s old: the video stopped coming\\.$"));
    QVERIFY2(waitUntil([&] { return live.match(statusLineOf(reader, pid)).hasMatch(); }, int(catchUpMostMs)),
             qPrintable(statusLineOf(reader, pid)));
    // The card in the first window shows the machine's picture, and says nothing over it.
    double lit = 0;
    QVERIFY2(waitUntil([&] {
        const auto now = cardIn(false);
        lit = now ? brightnessOf(screen::at(screen::middleOf(now->place))) : 0;
        return now && now->description.isEmpty() && lit > 40;
    }, 20000), qPrintable(cardIn(false).value_or(ScreenReader::Item{}).description + QStringLiteral(", lit %1").arg(lit)));

    // The stream stops. From the console's word on, the card says it too, with the age the
    // console says (or its own still's, older), and its picture is dimmed under the words.
    QVERIFY(sending(false));
    QElapsedTimer stopped;
    stopped.start();
    QStringList said;
    bool bothSaid = false;
    while (stopped.elapsed() < 5000) {
        const QString line = statusLineOf(reader, pid);
        const std::optional<ScreenReader::Item> now = cardIn(false);
        const QString words = now ? now->description : QStringLiteral("no card");
        const QString after = statusLineOf(reader, pid);
        said.append(QStringLiteral("%1 ms: %2 | %3").arg(stopped.elapsed()).arg(line, words));
        const QRegularExpressionMatch console = old.match(line), itsCard = cardOld.match(words);
        // Read between two readings of the console that both said it stopped: the card said so.
        if (console.hasMatch() && old.match(after).hasMatch()) {
            QVERIFY2(itsCard.hasMatch(), qPrintable(said.join(u'\n')));
            QVERIFY2(itsCard.captured(1).toInt() >= console.captured(1).toInt() - 1, qPrintable(said.join(u'\n')));
            QVERIFY2(itsCard.captured(1).toInt() * 1000 <= stopped.elapsed() + 2000, qPrintable(said.join(u'\n')));
            if (!bothSaid) {
                bothSaid = true;
                const double dim = brightnessOf(screen::at(screen::middleOf(now->place)));
                QVERIFY2(dim < 0.6 * lit, qPrintable(QStringLiteral("lit %1, dimmed %2\n").arg(lit).arg(dim) + said.join(u'\n')));
            }
        }
        // Live on the console, so not said on the card.
        if (live.match(line).hasMatch() && live.match(after).hasMatch())
            QVERIFY2(!itsCard.hasMatch(), qPrintable(said.join(u'\n')));
        QTest::qWait(250);
    }
    QVERIFY2(bothSaid, qPrintable(said.join(u'\n')));

    // It goes on: the console reads live again, and the card says nothing over its picture.
    QVERIFY(sending(true));
    QVERIFY2(waitUntil([&] { return live.match(statusLineOf(reader, pid)).hasMatch(); }, int(catchUpMostMs)),
             qPrintable(statusLineOf(reader, pid)));
    QVERIFY2(waitUntil([&] {
        const auto now = cardIn(false);
        return now && !now->description.contains(QStringLiteral("Not live"));
    }, 5000), qPrintable(cardIn(false).value_or(ScreenReader::Item{}).description));
    ProgramRig::close(second);
    QCOMPARE(ProgramRig::quit(*program, *window), 0);
}

QTEST_MAIN(CardNotLiveInTheProgramTest)
#include "tst_card_not_live_in_the_program.moc"
