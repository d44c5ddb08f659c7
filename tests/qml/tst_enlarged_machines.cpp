// test-needs: display
// test-links: x11
// The enlarged console in a window of its own over real machines: a real Xvnc, clicked at
// known points of its screen at every scale and after scrolling (an X client of the test
// reads where the clicks land), its picture saved through the file door and compared with
// what was drawn; and a PiKVM's H.264 (through the fake's Janus) and MJPEG shown large with
// their live line; a JetKVM's H.264 drawn from its decoder's buffers under the console's bars.
#include "core/drivers/vnc/vnc_device.h"
#include "qml/support/console_window.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/support/jetkvm_rig.h"
#include "core/support/kvmd_live_rig.h"
#include "core/support/x_key_recorder.h"
#include "core/support/xvnc_peer.h"
#include "engine/gl/picture_buffers.h"
#include "engine/gpu_core.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"
#include "ui/control/relative_pointer.h"
#include "ui/control/x_key_source.h"
#include "ui/live/live_picture.h"
#include "ui/control/screen_capture.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"
#include "ui/wall/wall_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace zorv;

namespace {

constexpr int machineWidth = 800;
constexpr int machineHeight = 600;

// Four flat blocks, which every encoding carries without blur away from their edges.
void blocks(int x, int y, std::uint8_t* rgb)
{
    const bool right = x >= machineWidth / 2;
    const bool low = y >= machineHeight / 2;
    const std::uint8_t colours[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 60, 230}, {240, 240, 240}};
    const auto* colour = colours[(low ? 2 : 0) + (right ? 1 : 0)];
    std::copy(colour, colour + 3, rgb);
}

// Answers the next save box with this path once it shows.
void answerSaveBox(const QString& path)
{
    // The box's own selectFile leaves the name field alone once that field has the focus, as it
    // has soon after the box shows: the name is typed into the field, as a person would.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, tries = 0]() mutable {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        auto* name = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr)
            return;
        box->setDirectory(QFileInfo(path).absolutePath());
        name->setText(QFileInfo(path).fileName());
        const QStringList held = box->selectedFiles();
        // A box that never holds the name is answered all the same, for the test to say what it saved.
        if ((held.size() != 1 || held.first() != path) && ++tries < 250)
            return;
        static_cast<QDialog&>(*box).accept();
        poll->deleteLater();
    });
    poll->start(20);
}

} // namespace

class EnlargedMachinesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        test::registerConsoleTypes();
    }

    // Clicks at known pixels of an Xvnc's screen land on those pixels at every scale and
    // scroll, and the saved screenshot holds the machine's own pixels.
    void clicksAndScreenshotOnAnXvnc()
    {
        test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(machineWidth, machineHeight, 24), qPrintable(xvnc.trouble()));
        test::XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));
        xvnc.draw(0, 0, machineWidth, machineHeight, blocks);
        core::VncDevice::Pace pace;
        pace.pacing = std::make_shared<core::SignInPacing>(64, std::function<qint64()>());
        core::VncDevice device({QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()), false, QByteArray()}, QString(), pace);
        std::unique_ptr<core::OwnLive> shared = device.makeLive();

        test::ConsoleWindow shown(*shared);
        QVERIFY(shown.console);
        shown.window.show();
        shown.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QTRY_VERIFY(shown.window.isActive());
        shown.machine.setWindowInFront(true);
        QTRY_VERIFY_WITH_TIMEOUT(shown.wall.live() && shown.wall.liveStream() != 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shown.control.pictureSize(), QSize(machineWidth, machineHeight), 20000);

        // Screenshots are offered while the machine is only watched.
        auto* capture = qobject_cast<ui::ScreenCapture*>(shown.part("screenCapture"));
        QVERIFY(capture);
        QTRY_VERIFY(capture->possible());
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("shot.png"));
        answerSaveBox(path);
        QMetaObject::invokeMethod(shown.part("saveScreenshot"), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(!capture->busy(), 10000);
        QVERIFY2(QFile::exists(path), qPrintable(shown.actions.notices()->all().isEmpty()
                                                     ? QStringLiteral("nothing told")
                                                     : shown.actions.notices()->all().last().text));
        QTRY_VERIFY(!capture->busy());
        const QImage saved(path);
        QCOMPARE(saved.size(), QSize(machineWidth, machineHeight));
        for (int y = 20; y < machineHeight; y += 97)
            for (int x = 15; x < machineWidth; x += 89) {
                if (std::abs(x - machineWidth / 2) < 8 || std::abs(y - machineHeight / 2) < 8)
                    continue;
                std::uint8_t rgb[3];
                blocks(x, y, rgb);
                const QColor got = saved.pixelColor(x, y);
                QVERIFY2(std::abs(got.red() - rgb[0]) < 12 && std::abs(got.green() - rgb[1]) < 12 &&
                             std::abs(got.blue() - rgb[2]) < 12,
                         qPrintable(QStringLiteral("%1,%2 is %3").arg(x).arg(y).arg(got.name())));
            }
        QCOMPARE(shown.actions.notices()->all().last().text, QStringLiteral("Screenshot saved."));
        // A name of another kind is refused; the picture goes to the clipboard unchanged.
        answerSaveBox(folder.filePath(QStringLiteral("shot.txt")));
        QMetaObject::invokeMethod(shown.part("saveScreenshot"), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(!capture->busy() && !capture->holdsWindow(), 10000);
        QCOMPARE(shown.actions.notices()->all().last().text, QStringLiteral("Choose a filename ending in .png."));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("shot.txt"))));
        QMetaObject::invokeMethod(shown.part("copyScreenshot"), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(!capture->busy(), 10000);
        QCOMPARE(shown.actions.notices()->all().last().text, QStringLiteral("Screenshot copied to clipboard."));
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 saved.convertToFormat(QImage::Format_RGB32));

        shown.control.take();
        QTRY_VERIFY_WITH_TIMEOUT(shown.control.on(), 20000);
        QVERIFY(!capture->possible());
        QVERIFY(shown.part("controlFrame")->isVisible());

        auto* view = shown.part("enlargedView");
        struct Case {
            const char* scale;
            QPointF scrolled;
            QPointF pixel;
        };
        const Case cases[] = {
            {"fit", {}, {100, 50}},
            {"fit", {}, {700, 560}},
            {"50", {}, {20, 590}},
            {"100", {}, {400, 300}},
            {"100", {0, 36}, {10, 590}},
            {"200", {}, {30, 40}},
            {"200", {612, 636}, {790, 595}},
            {"200", {300, 200}, {250, 200}},
        };
        for (const Case& one : cases) {
            QMetaObject::invokeMethod(shown.console.get(), "chooseScale", Q_ARG(QVariant, QString::fromLatin1(one.scale)));
            QTest::qWait(50);
            view->setProperty("contentX", one.scrolled.x());
            view->setProperty("contentY", one.scrolled.y());
            QCOMPARE(view->property("contentX").toReal(), one.scrolled.x());
            QCOMPARE(view->property("contentY").toReal(), one.scrolled.y());
            const QPoint at = shown.placeOf(one.pixel);
            const qsizetype before = recorder.buttons().size();
            QTest::mouseMove(&shown.window, at);
            QTest::mouseClick(&shown.window, Qt::LeftButton, {}, at);
            QTRY_COMPARE_WITH_TIMEOUT(recorder.buttons().size(), before + 2, 10000);
            const QString press = recorder.buttons().at(before);
            const QStringList place = press.section(u'@', 1).split(u',');
            QVERIFY2(std::abs(place.at(0).toInt() - one.pixel.x()) <= 1 && std::abs(place.at(1).toInt() - one.pixel.y()) <= 1,
                     qPrintable(QStringLiteral("%1 at %2: %3").arg(QString::fromLatin1(one.scale)).arg(one.pixel.x()).arg(press)));
        }
        shown.control.giveBack();
        QTRY_VERIFY(!shown.control.on());
        QVERIFY(!shown.part("controlFrame")->isVisible());
    }

    // A PiKVM's live comes large over H.264, and over MJPEG where Janus refuses, and the live
    // line says which.
    void aPiKvmShownLarge_data()
    {
        QTest::addColumn<QString>("janus");
        QTest::addColumn<QString>("coding");
        QTest::newRow("H.264") << "ok" << "H.264";
        QTest::newRow("MJPEG") << "refuse" << "JPEG";
    }

    void aPiKvmShownLarge()
    {
        QFETCH(QString, janus);
        QFETCH(QString, coding);
        test::KvmdLiveRig rig;
        QVERIFY2(rig.start(test::quickLivePaces(), {{"janus", janus}}), qPrintable(rig.trouble()));
        test::ConsoleWindow shown(rig.live());
        QVERIFY(shown.console);
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QTRY_VERIFY_WITH_TIMEOUT(shown.wall.live(), 30000);
        // Every text the live line showed: on a loaded machine a native live may fall back to
        // the JPEG stream later, which the line then says.
        auto* line = shown.part("enlargedLive");
        QStringList said;
        const auto note = [&] {
            const QString text = line->property("text").toString();
            if (said.isEmpty() || said.last() != text)
                said << text;
        };
        note();
        const QRegularExpression measured(QStringLiteral("^Live · %1 \\d+ × \\d+ · \\d+\\.\\d/s").arg(QRegularExpression::escape(coding)));
        QTRY_VERIFY2_WITH_TIMEOUT((note(), !said.filter(measured).isEmpty()), qPrintable(said.join(u'\n')), 40000);
        const QString description = shown.console->property("videoDescription").toString();
        QVERIFY2(description.startsWith(QStringLiteral("Live connection\n")), qPrintable(description));
        QVERIFY(shown.console->property("showsScreen").toBool());
    }

    // A JetKVM's H.264 shown large is drawn from the buffers its decoder wrote the pictures
    // into: once the first pictures are in, the render thread copies none of them. And the bar
    // under the picture, drawn again with each picture, shows its words as they are.
    void aJetKvmShownLarge()
    {
        test::JetKvmRig fake;
        QVERIFY2(fake.start() && fake.fresh(), qPrintable(fake.trouble()));
        auto device = fake.device();
        const std::unique_ptr<core::OwnLive> shared = device->makeLive();
        test::ConsoleWindow shown(*shared);
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        const auto count = [&](const char* name) { return shown.picture->diagnostics().value(name).toULongLong(); };
        QTRY_VERIFY_WITH_TIMEOUT(count("shown") >= 10, 40000);
        QCOMPARE(shown.picture->diagnostics().value("codec").toString(), QStringLiteral("h264"));
        const quint64 shownFirst = count("shown");
        QTRY_VERIFY_WITH_TIMEOUT(count("shown") >= shownFirst + 3 * engine::gl::PictureBuffers::most, 30000);
        // A picture is copied only when the decoder wrote it into memory of its own, every
        // buffer being out; each such picture has one more buffer made before the next is
        // drawn, up to the most a stream holds. How many go so before the buffers suffice
        // depends on how far the render thread lags behind the decoder, which the machine's
        // load decides: counted over the whole stream they are never more than the buffers
        // made, whatever the load. A picture of 4:2:0 is width × height × 1.5 bytes.
        const quint64 picture = count("width") * count("height") * 3 / 2;
        QVERIFY(picture > 0);
        QVERIFY2(count("uploadedBytes") <= engine::gl::PictureBuffers::most * picture,
                 qPrintable(QStringLiteral("%1 pictures copied of %2 shown")
                                .arg(count("uploadedBytes") / picture)
                                .arg(count("shown"))));

        // The status bar's words are drawn in their colour on the bar's, as every frame of the
        // picture draws the bar again: each channel of each pixel lies between the two.
        const QImage drawn = shown.window.grabWindow();
        const QQuickItem* words = shown.part("controlViewing");
        QVERIFY(words && words->isVisible());
        const QRect box = words->mapRectToScene(QRectF(0, 0, words->width(), words->height())).toAlignedRect();
        const QColor ink = words->property("color").value<QColor>();
        const QColor ground = drawn.pixelColor(2, box.center().y());
        const auto between = [](int value, int a, int b) { return value >= std::min(a, b) - 3 && value <= std::max(a, b) + 3; };
        int inked = 0;
        QString wrong;
        for (int y = box.top(); y <= box.bottom() && wrong.isEmpty(); ++y) {
            for (int x = box.left(); x <= box.right() && wrong.isEmpty(); ++x) {
                const QColor at = drawn.pixelColor(x, y);
                if (!between(at.red(), ink.red(), ground.red()) || !between(at.green(), ink.green(), ground.green()) ||
                    !between(at.blue(), ink.blue(), ground.blue()))
                    wrong = QStringLiteral("%1 at %2, %3 on %4 in %5")
                                .arg(at.name(), QString::number(x), QString::number(y), ground.name(), ink.name());
                inked += at != ground;
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(inked > 20);
    }
};

int main(int argc, char** argv)
{
    // The engine draws with Qt Quick's own OpenGL context, shared with its device's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QApplication app(argc, argv);
    EnlargedMachinesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_enlarged_machines.moc"
