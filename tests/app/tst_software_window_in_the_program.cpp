// test-needs: keyring display
// test-links: x11
// The window drawn in software where there is no graphics card, beside the same window drawn
// with OpenGL: the real binary in a throwaway profile holding one fake JetKVM, once with each
// way of drawing (ZORV_RENDERER), in each theme. The card shows its live picture, the console
// enlarged shows it fitted with its bands; the grabs of the two ways agree but for a few pixels
// (the words' edges, the clock) and the moving part of the picture.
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

struct Grabs {
    QImage wall;
    QImage console;
};

} // namespace

class SoftwareWindowTest : public QObject {
    Q_OBJECT

    test::JetKvmRig jetKvm;

    // The window of one way of drawing in one theme: its wall with the live card, then its
    // console enlarged; empty grabs where a step failed (said by the QVERIFYs).
    void grabsOf(const QString& drawing, const QString& theme, Grabs& grabs)
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        core::OwnKvm machine;
        machine.id = QStringLiteral("0000b001");
        machine.name = QStringLiteral("Bench JetKVM");
        machine.kind = QStringLiteral("jetkvm");
        machine.address = jetKvm.address().toString();
        rig.change([&](core::SettingsValues& values) {
            values.kvms = {machine};
            values.theme = theme;
        });
        QVERIFY(ProgramRig::holdPassword(machine, QStringLiteral("test")));
        rig.environment.insert(QStringLiteral("ZORV_RENDERER"), drawing);
        std::unique_ptr<QProcess> program;
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();
        std::optional<ScreenReader::Item> found;
        QVERIFY2(waitUntil([&] {
            found = reader.waitFor(pid, card, 0);
            return found && screen::showsTestBars(screen::at(screen::middleOf(found->place)));
        }), "the card does not show its live picture");
        QTest::qWait(1500); // the clock's second, the picture's settling and its size told, the same on both roads
        grabs.wall = ProgramRig::grab(*window);

        // Clicked as a hand clicks: at rest over the card, pressed, let go a moment later.
        const QPoint middle = found->place.center();
        xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
        QTest::qWait(300);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QTest::qWait(100);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Control"))), qPrintable(reader.trouble()));
        QVERIFY2(waitUntil([&] { return screen::showsTestBars(ProgramRig::grab(*window)); }),
                 "the console does not show the live picture");
        QTest::qWait(500);
        grabs.console = ProgramRig::grab(*window);
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble())); }

    void bothWaysOfDrawingShowTheSameWindow_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("light") << QStringLiteral("light");
    }
    void bothWaysOfDrawingShowTheSameWindow()
    {
        QFETCH(QString, theme);
        Grabs card, software;
        grabsOf(QStringLiteral("opengl"), theme, card);
        if (QTest::currentTestFailed())
            return;
        grabsOf(QStringLiteral("software"), theme, software);
        if (QTest::currentTestFailed())
            return;
        // The console's picture is fitted the same way on both: its bands and its still upper
        // part match, its header and status line too; its lower part moves.
        const QSize size = card.console.size();
        const double wall = differing(card.wall, software.wall);
        const double console = std::max(differing(card.console, software.console, QRect(0, 0, size.width(), size.height() * 6 / 10)),
                                        differing(card.console, software.console, QRect(0, size.height() - 30, size.width(), 30)));
        if (wall >= 0.02 || console >= 0.02) {
            for (const auto& [name, image] : {std::pair{"wall-opengl", card.wall}, {"wall-software", software.wall},
                                             {"console-opengl", card.console}, {"console-software", software.console}})
                image.save(QStringLiteral("%1/zorv-%2-%3.png").arg(qEnvironmentVariable("ZORV_GRABS", QDir::tempPath()), theme, QLatin1String(name)));
        }
        QVERIFY2(wall < 0.02, qPrintable(QStringLiteral("the walls differ in %1 of their pixels").arg(wall)));
        QVERIFY2(console < 0.02, qPrintable(QStringLiteral("the consoles differ in %1 of their pixels").arg(console)));
    }
};

QTEST_MAIN(SoftwareWindowTest)
#include "tst_software_window_in_the_program.moc"
