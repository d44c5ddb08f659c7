// test-needs: keyring display
// test-links: x11
// Every card keeps showing its machine's screen while the wall is narrowed, sorted, added to,
// taken from and scrolled, drawn the way the program chooses by itself (on the tests' screen,
// without a graphics card: in software). The real binary in a throwaway profile, its wall of
// real Xvncs: seven desktops that never change, each one solid colour of its own, and one whose
// corner keeps changing. A wall that makes a card's item again must give the new item the
// picture the machine showed last: a still desktop sends no new one. Each step is a person's:
// a word in "Find a KVM", View → Order → "Problems first", a machine added through the add box
// and one removed in the settings, a short window scrolled to its end and back. After each,
// every card in sight must show its own desktop's colour within a second.
#include "core/support/xvnc_peer.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace zorv;
using namespace person;

namespace {

const QString cardEnd = QStringLiteral(". Press Enter to enlarge.");
const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));

// A machine of the wall: its name, its desktop and the colour the desktop shows.
struct Desk {
    QString name;
    QColor colour;
    std::unique_ptr<test::XvncPeer> xvnc = std::make_unique<test::XvncPeer>();
};

// A card on the screen: its machine's name and where it lies.
struct Place {
    QString name;
    QRect place;
};

// What a glance at the screen saw of the cards in sight.
struct Glance {
    QStringList names;    // the cards within the area, in the screen reader's order
    QStringList wrong;    // "name: what it shows" for each that shows no picture of its own
    qint64 at = 0;        // when the screen was grabbed, in the step's time
};

// The whole screen as it shows now.
QImage theScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The mean colour of a picture, as the report of a card that shows something else says it.
QString meanOf(const QImage& picture)
{
    if (picture.isNull())
        return QStringLiteral("nothing");
    qint64 red = 0, green = 0, blue = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
        }
    const qint64 count = qint64(picture.width()) * picture.height();
    return QStringLiteral("rgb(%1, %2, %3)").arg(red / count).arg(green / count).arg(blue / count);
}

} // namespace

class WallCardsKeepPicturesTest : public QObject {
    Q_OBJECT

    std::vector<Desk> desks;      // the wall's machines, in the wall's own order
    Desk added;                   // the one the add box adds
    QTimer changing;              // changes the busy desktop's corner
    bool cornerLit = false;

    static constexpr int busy = 5; // the desk whose desktop changes

    QColor colourOf(const QString& name) const
    {
        for (const Desk& desk : desks)
            if (desk.name == name)
                return desk.colour;
        return name == added.name ? added.colour : QColor();
    }

    // The cards whose whole card lies within the area (the screen, when empty), as the screen
    // reader finds them.
    static QList<Place> cardsIn(ScreenReader& reader, qint64 pid, const QRect& area)
    {
        QList<Place> found;
        for (const ScreenReader::Item& item : reader.items(pid))
            if (card.match(item.name).hasMatch() && !item.place.isEmpty() && (area.isEmpty() || area.contains(item.place)))
                found.append({item.name.chopped(cardEnd.size()), item.place});
        return found;
    }

    // The cards at those places on that grab of the screen, and which of them show something
    // other than their desktop's colour.
    Glance glance(const QImage& screen, qint64 at, const QList<Place>& cards) const
    {
        Glance seen;
        seen.at = at;
        for (const Place& one : cards) {
            seen.names.append(one.name);
            const QColor colour = colourOf(one.name);
            const QImage picture = screen.copy(screen::middleOf(one.place));
            if (!colour.isValid())
                seen.wrong.append(one.name + QStringLiteral(": a card of no desk"));
            else if (screen::shareOf(picture, colour) <= 0.5)
                seen.wrong.append(one.name + QStringLiteral(": shows ") + meanOf(picture));
        }
        return seen;
    }

    // Whether every card in the area shows its own desktop within a second of the step, and the
    // cards there are those named; a machine just added (`fresh`) has five seconds for its first
    // picture. What was seen last goes to `told`. The screen is grabbed before the reader tells
    // where the cards are, and again and again while what it told holds (a quarter second), so
    // that a slow reader does not make the pictures late.
    bool showWithinASecond(ScreenReader& reader, qint64 pid, const QElapsedTimer& since, const QStringList& names,
                           const QRect& area, QString& told, const QString& fresh = {}) const
    {
        const QSet<QString> wanted(names.cbegin(), names.cend());
        const qint64 freshMs = fresh.isEmpty() ? 1000 : 5000;
        std::optional<qint64> others; // when the cards but the fresh one all showed
        Glance seen;
        while (seen.at <= freshMs && (others || seen.at <= 1000)) {
            qint64 at = since.elapsed();
            QImage screen = theScreen();
            const QList<Place> cards = cardsIn(reader, pid, area);
            const qint64 read = since.elapsed();
            do {
                seen = glance(screen, at, cards);
                if (at > freshMs || (!others && at > 1000))
                    break;
                if (QSet<QString>(seen.names.cbegin(), seen.names.cend()) == wanted) {
                    const bool freshWrong = !fresh.isEmpty() && std::any_of(seen.wrong.cbegin(), seen.wrong.cend(),
                                                                            [&](const QString& one) {
                                                                                return one.startsWith(fresh + u':');
                                                                            });
                    if (!others && seen.wrong.size() == (freshWrong ? 1 : 0))
                        others = at;
                    if (others && !freshWrong) {
                        told = fresh.isEmpty()
                                   ? QStringLiteral("all %1 cards show their desktop at %2 ms").arg(seen.names.size()).arg(*others)
                                   : QStringLiteral("the %1 others show their desktop at %2 ms, %3 at %4 ms")
                                         .arg(seen.names.size() - 1).arg(*others).arg(fresh).arg(at);
                        return true;
                    }
                }
                QTest::qWait(20);
                at = since.elapsed();
                screen = theScreen();
            } while (at < read + 250);
        }
        told = QStringLiteral("%1 of %2 cards show their desktop at %3 ms (%4); the cards: %5")
                   .arg(seen.names.size() - seen.wrong.size())
                   .arg(seen.names.size())
                   .arg(seen.at)
                   .arg(seen.wrong.join(QStringLiteral("; ")), seen.names.join(QStringLiteral(", ")));
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QList<QPair<QString, QColor>> wall{
            {QStringLiteral("Desk 4"), {220, 200, 40}},  {QStringLiteral("Desk 2"), {40, 180, 60}},
            {QStringLiteral("Spare"), {240, 140, 30}},   {QStringLiteral("Desk 6"), {40, 200, 210}},
            {QStringLiteral("Desk 1"), {200, 40, 40}},   {QStringLiteral("Desk 7"), {130, 90, 220}},
            {QStringLiteral("Desk 3"), {40, 70, 210}},   {QStringLiteral("Desk 5"), {200, 60, 200}},
        };
        for (const auto& [name, colour] : wall) {
            desks.push_back(Desk{name, colour});
            QVERIFY2(desks.back().xvnc->start(640, 480, 24), qPrintable(desks.back().xvnc->trouble()));
            desks.back().xvnc->fill(std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue()));
        }
        QCOMPARE(desks.at(busy).name, QStringLiteral("Desk 7"));
        added.colour = QColor(150, 230, 150);
        QVERIFY2(added.xvnc->start(640, 480, 24), qPrintable(added.xvnc->trouble()));
        added.xvnc->fill(150, 230, 150);
        // The busy desktop: a square in its corner, away from the middle a glance reads, turns
        // from white to black and back four times a second.
        changing.setInterval(250);
        connect(&changing, &QTimer::timeout, this, [this] {
            cornerLit = !cornerLit;
            const std::uint8_t lit = cornerLit ? 255 : 0;
            desks.at(busy).xvnc->draw(0, 0, 48, 48, [lit](int, int, std::uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = lit; });
        });
        changing.start();
    }

    void everyCardShowsItsScreenAfterEveryStep()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        QList<core::OwnKvm> wall;
        for (std::size_t i = 0; i < desks.size(); ++i)
            wall.append(ProgramRig::device(QStringLiteral("0000c0%1").arg(i + 1, 2, 10, QLatin1Char('0')), desks[i].name,
                                           QStringLiteral("vnc"),
                                           QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(desks[i].xvnc->port()))));
        rig.holdDevices(wall);
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), *window, QStringLiteral("1280"),
                 QStringLiteral("800")});
        QStringList everyone;
        for (const Desk& desk : desks)
            everyone.append(desk.name);

        // Each step's cards must show their desktops within a second; a step that fails is told
        // and the next one taken all the same, from the wall the step has made.
        QStringList failed;
        QElapsedTimer since;
        QString told;
        const auto step = [&](const QString& what, const QStringList& names, const QRect& area = {},
                              const QString& fresh = {}) {
            if (!showWithinASecond(reader, pid, since, names, area, told, fresh))
                failed.append(what + QStringLiteral(": ") + told);
            qInfo("%s: %s", qPrintable(what), qPrintable(told));
        };

        // The start: every card comes live.
        QVERIFY2(waitUntil([&] {
            since.start();
            return showWithinASecond(reader, pid, since, everyone, {}, told);
        }, 20000), qPrintable(told));

        // Narrowed by a word that leaves one card out, then the word taken away.
        const auto find = showing(reader, pid, exactly(QStringLiteral("Find a KVM by name or address")));
        QVERIFY2(find, qPrintable(reader.trouble()));
        ScreenReader::click(*find);
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeText(QStringLiteral("desk"));
        since.start();
        QStringList desksOnly = everyone;
        desksOnly.removeAll(QStringLiteral("Spare"));
        step(QStringLiteral("narrowed to \"desk\""), desksOnly);
        press(QStringLiteral("Escape"));
        since.start();
        step(QStringLiteral("the word taken away"), everyone);

        // Problems first: the cards in the order of their states, then of their names.
        leaveTheSpot();
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("View"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Order"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Problems first"))), qPrintable(reader.trouble()));
        press(QStringLiteral("Escape"));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Problems first"))), qPrintable(reader.trouble()));
        since.start();
        step(QStringLiteral("problems first"), everyone);

        // A machine added through the add box: its card comes, and the others keep their pictures.
        leaveTheSpot();
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add KVMs"))), qPrintable(reader.trouble()));
        QVERIFY2(waitForFocusOn(reader, pid, QStringLiteral("Address")), qPrintable(reader.trouble()));
        typeText(QStringLiteral("vnc://127.0.0.1:%1").arg(added.xvnc->port()));
        press(QStringLiteral("Return"));
        press(QStringLiteral("Return"));
        QStringList cards;
        QVERIFY2(waitUntil([&] {
            cards.clear();
            for (const ScreenReader::Item& item : reader.items(pid))
                if (card.match(item.name).hasMatch())
                    cards.append(item.name.chopped(cardEnd.size()));
            return cards.size() == qsizetype(desks.size()) + 1;
        }), qPrintable(cards.join(u'|')));
        for (const QString& name : cards)
            if (!everyone.contains(name))
                added.name = name;
        QVERIFY2(!added.name.isEmpty(), qPrintable(cards.join(u'|')));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        since.start();
        everyone.append(added.name);
        step(QStringLiteral("a machine added"), everyone, {}, added.name);

        // A machine removed in the settings.
        leaveTheSpot();
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("KVMs"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Remove Desk 2"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Remove"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Desk 2") + cardEnd)), qPrintable(reader.trouble()));
        press(QStringLiteral("Escape"));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("KVMs"))), qPrintable(reader.trouble()));
        since.start();
        everyone.removeAll(QStringLiteral("Desk 2"));
        step(QStringLiteral("a machine removed"), everyone);

        // A short window: only its first rows of cards are near sight. Scrolled to its end, the
        // first cards leave the range and the last come; scrolled back, the first come again.
        leaveTheSpot();
        xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), *window, QStringLiteral("700"),
                 QStringLiteral("420")});
        const QStringList geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), *window})
                                         .split(u'\n');
        const auto field = [&](const QString& key) {
            for (const QString& line : geometry)
                if (line.startsWith(key + u'='))
                    return line.mid(key.size() + 1).toInt();
            return 0;
        };
        QRect inWindow(field(QStringLiteral("X")), field(QStringLiteral("Y")), field(QStringLiteral("WIDTH")),
                       field(QStringLiteral("HEIGHT")));
        // The wall begins where its top row's cards begin: a card above that is under the bar.
        QList<Place> inSight;
        QVERIFY2(waitUntil([&] {
            inSight = cardsIn(reader, pid, inWindow);
            return !inSight.isEmpty() && inSight.size() < everyone.size() - 2;
        }, 10000), qPrintable(QStringLiteral("%1 whole cards in the short window").arg(inSight.size())));
        int wallTop = inWindow.bottom();
        for (const Place& one : inSight)
            wallTop = std::min(wallTop, one.place.top());
        const QRect wallArea(inWindow.left(), wallTop, inWindow.width(), inWindow.bottom() - wallTop + 1);
        QStringList atTheTop;
        for (const Place& one : cardsIn(reader, pid, wallArea))
            atTheTop.append(one.name);
        const QPoint middle = wallArea.center();
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
                 QString::number(middle.y())});
        const auto wheel = [&](const QString& button) {
            xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("30"), QStringLiteral("--delay"),
                     QStringLiteral("10"), button});
        };
        // At the end the last row shows: the last cards of the wall in the order of their
        // names (every machine is live, so Problems first orders them by name alone).
        QStringList byName = everyone;
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(byName.begin(), byName.end(), collator);
        std::sort(atTheTop.begin(), atTheTop.end(), collator);
        QCOMPARE(atTheTop, byName.first(atTheTop.size()));
        const QStringList atTheEnd = byName.mid(byName.size() - atTheTop.size());
        wheel(QStringLiteral("5"));
        since.start();
        step(QStringLiteral("scrolled to the end"), atTheEnd, wallArea);
        wheel(QStringLiteral("4"));
        since.start();
        step(QStringLiteral("scrolled back to the top"), atTheTop, wallArea);

        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("\n"))));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(WallCardsKeepPicturesTest)
#include "tst_wall_cards_keep_pictures_in_the_program.moc"
