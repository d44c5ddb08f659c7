// test-needs: keyring display
// test-links: x11
// The window drawn in software where there is no graphics card, beside the same window drawn
// with OpenGL: the real binary in a throwaway profile holding one fake JetKVM, once with each
// way of drawing (ZORV_RENDERER), its theme turned from dark to light by its button. The card
// shows its live picture, the console enlarged shows it fitted with its bands; the grabs of the
// two ways agree but for a few pixels (the words' edges) and the moving part of the picture.
#include "core/support/jetkvm_rig.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));

// The share of pixels of a part (all: the whole) where two grabs of one size differ by more
// than a glance tells apart.
double differing(const QImage& one, const QImage& other, QRect part = {})
{
    if (one.size() != other.size() || one.isNull())
        return 1;
    const QImage a = one.convertToFormat(QImage::Format_RGB32), b = other.convertToFormat(QImage::Format_RGB32);
    part = part.isNull() ? a.rect() : part & a.rect();
    qint64 apart = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = part.left(); x <= part.right(); ++x) {
            if (std::abs(qRed(p[x]) - qRed(q[x])) > 48 || std::abs(qGreen(p[x]) - qGreen(q[x])) > 48 ||
                std::abs(qBlue(p[x]) - qBlue(q[x])) > 48)
                ++apart;
        }
    }
    return double(apart) / (double(part.width()) * part.height());
}

// The parts of a wall's grab that hold still from one moment to the next: all but the lower
// part of the live picture (the test picture's moving band).
double stillPartsDiffer(const QImage& one, const QImage& other)
{
    const QSize size = one.size();
    return std::max(differing(one, other, QRect(0, 0, size.width(), size.height() * 6 / 10)),
                    differing(one, other, QRect(0, size.height() - 30, size.width(), 30)));
}

// The bands beside a console's picture (its counter and band move, its status line follows the
// live).
double bandsDiffer(const QImage& one, const QImage& other)
{
    const QSize size = one.size();
    const int band = size.width() / 10;
    const QRect left(0, 100, band, size.height() - 140), right(size.width() - band, 100, band, size.height() - 140);
    return std::max(differing(one, other, left), differing(one, other, right));
}

// A grab's part in blocks of 4x4 pixels, each their mean: the two ways smooth the words' and
// the borders' edges otherwise, which a tool missing from the header is not.
QImage inBlocks(const QImage& grab, QRect part)
{
    constexpr int side = 4;
    const QImage pixels = grab.copy(part).convertToFormat(QImage::Format_RGB32);
    QImage blocks(pixels.width() / side, pixels.height() / side, QImage::Format_RGB32);
    for (int by = 0; by < blocks.height(); ++by) {
        for (int bx = 0; bx < blocks.width(); ++bx) {
            int red = 0, green = 0, blue = 0;
            for (int y = by * side; y < (by + 1) * side; ++y) {
                const auto* p = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
                for (int x = bx * side; x < (bx + 1) * side; ++x) {
                    red += qRed(p[x]);
                    green += qGreen(p[x]);
                    blue += qBlue(p[x]);
                }
            }
            blocks.setPixel(bx, by, qRgb(red / (side * side), green / (side * side), blue / (side * side)));
        }
    }
    return blocks;
}

// A console's header and tools, in blocks.
double headersDiffer(const QImage& one, const QImage& other)
{
    if (one.size() != other.size() || one.isNull())
        return 1;
    const QRect header(0, 0, one.width(), 90);
    return differing(inBlocks(one, header), inBlocks(other, header));
}

struct Grabs {
    QImage darkWall;
    QImage lightWall;
    QImage lightConsole;
};

} // namespace

class SoftwareWindowTest : public QObject {
    Q_OBJECT

    test::JetKvmRig jetKvm;

    // The program drawing one way, its wall holding the JetKVM's card, in a throwaway profile.
    struct LiveWall {
        ProgramRig rig;
        std::unique_ptr<QProcess> program;
        std::optional<QString> window;
        ScreenReader reader;
        std::optional<ScreenReader::Item> found; // the card, once it shows its live picture
    };

    // Starts the program and waits for the card's live picture (a step that failed is said by
    // the QVERIFYs).
    void startWithTheLiveCard(LiveWall& live, const QString& drawing)
    {
        ProgramRig& rig = live.rig;
        std::unique_ptr<QProcess>& program = live.program;
        std::optional<QString>& window = live.window;
        ScreenReader& reader = live.reader;
        std::optional<ScreenReader::Item>& found = live.found;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        core::OwnKvm machine;
        machine.id = QStringLiteral("0000b001");
        machine.name = QStringLiteral("Bench JetKVM");
        machine.kind = QStringLiteral("jetkvm");
        machine.address = jetKvm.address().toString();
        rig.change([&](core::SettingsValues& values) {
            values.kvms = {machine};
            values.theme = QStringLiteral("dark");
        });
        QVERIFY(ProgramRig::holdPassword(machine, QStringLiteral("test")));
        rig.environment.insert(QStringLiteral("ZORV_RENDERER"), drawing);
        window = rig.startFocused(program);
        QVERIFY(window);
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();
        QVERIFY2(waitUntil([&] {
            found = reader.waitFor(pid, card, 0);
            return found && screen::showsTestBars(screen::at(screen::middleOf(found->place)));
        }), "the card does not show its live picture");
    }

    // The window of one way of drawing: its wall with the live card in the dark theme, then in
    // the light theme, then its console enlarged; empty grabs where a step failed (said by the
    // QVERIFYs).
    void grabsOf(const QString& drawing, Grabs& grabs)
    {
        LiveWall live;
        startWithTheLiveCard(live, drawing);
        if (QTest::currentTestFailed())
            return;
        QProcess& program = *live.program;
        const QString& window = *live.window;
        ScreenReader& reader = live.reader;
        const qint64 pid = program.processId();
        QTest::qWait(1000); // the picture's size told under the card, the same on both roads
        grabs.darkWall = ProgramRig::grab(window);

        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Dark theme (click for light theme)"))),
                 qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Light theme (click for system theme)"))),
                 qPrintable(reader.trouble()));
        QTest::qWait(500);
        grabs.lightWall = ProgramRig::grab(window);

        // Clicked as a hand clicks: at rest over the card, pressed, let go a moment later.
        const QPoint middle = live.found->place.center();
        xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
        QTest::qWait(300);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QTest::qWait(100);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Control"))), qPrintable(reader.trouble()));
        QVERIFY2(waitUntil([&] { return screen::showsTestBars(ProgramRig::grab(window)); }),
                 "the console does not show the live picture");
        // Its tools once its live is held: the keys and control.
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Keyboard"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Control"))), qPrintable(reader.trouble()));
        QTest::qWait(500);
        grabs.lightConsole = ProgramRig::grab(window);
        QCOMPARE(ProgramRig::quit(program, window), 0);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble())); }

    // A card clicked quickly in the window drawn in software enlarges as one clicked slowly
    // does: the pointer moved onto it and pressed and let go at once, or twice (a double click),
    // as the other whole-program tests click cards drawn with OpenGL.
    void aQuickClickEnlargesTheCard_data()
    {
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<int>("clicks");
        QTest::newRow("one click") << "software" << 1;
        QTest::newRow("a double click") << "software" << 2;
    }
    void aQuickClickEnlargesTheCard()
    {
        QFETCH(QString, drawing);
        QFETCH(int, clicks);
        LiveWall live;
        startWithTheLiveCard(live, drawing);
        if (QTest::currentTestFailed())
            return;
        // The hand comes from elsewhere: xdotool's move to where the pointer already rests, just
        // before a click, leaves the click unheard whichever way the window draws.
        leaveTheSpot();
        ScreenReader::click(*live.found, clicks);
        QVERIFY2(live.reader.waitFor(live.program->processId(), exactly(QStringLiteral("Control"))),
                 qPrintable(live.reader.trouble()));
        QCOMPARE(ProgramRig::quit(*live.program, *live.window), 0);
    }

    void bothWaysOfDrawingShowTheSameWindow()
    {
        Grabs card, software;
        grabsOf(QStringLiteral("opengl"), card);
        if (QTest::currentTestFailed())
            return;
        grabsOf(QStringLiteral("software"), software);
        if (QTest::currentTestFailed())
            return;
        const auto keep = [](const char* what, const QImage& one, const QImage& other) {
            if (qEnvironmentVariableIsSet("ZORV_GRABS")) {
                one.save(qEnvironmentVariable("ZORV_GRABS") + QStringLiteral("/%1 opengl.png").arg(QLatin1String(what)));
                other.save(qEnvironmentVariable("ZORV_GRABS") + QStringLiteral("/%1 software.png").arg(QLatin1String(what)));
            }
        };
        const double dark = stillPartsDiffer(card.darkWall, software.darkWall);
        const double light = stillPartsDiffer(card.lightWall, software.lightWall);
        const double bands = bandsDiffer(card.lightConsole, software.lightConsole);
        const double header = headersDiffer(card.lightConsole, software.lightConsole);
        if (std::max({dark, light, bands, header}) >= 0.02) {
            keep("dark walls", card.darkWall, software.darkWall);
            keep("light walls", card.lightWall, software.lightWall);
            keep("light consoles", card.lightConsole, software.lightConsole);
        }
        QVERIFY2(dark < 0.02, qPrintable(QStringLiteral("the dark walls differ in %1 of their pixels").arg(dark)));
        QVERIFY2(light < 0.02, qPrintable(QStringLiteral("the light walls differ in %1 of their pixels").arg(light)));
        QVERIFY2(bands < 0.02, qPrintable(QStringLiteral("the consoles' bands differ in %1 of their pixels").arg(bands)));
        // Without the tools that come once the live is held some 0.035 of the blocks differ.
        QVERIFY2(header < 0.01, qPrintable(QStringLiteral("the consoles' headers differ in %1 of their blocks").arg(header)));
    }
};

QTEST_MAIN(SoftwareWindowTest)
#include "tst_software_window_in_the_program.moc"
