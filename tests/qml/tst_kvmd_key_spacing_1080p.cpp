// test-needs: display
// A PiKVM's H.264 at 1920 × 1080 (through its Janus service) shown large at the key-picture spacings
// a kvmd's user may set as its GOP: a key picture every 1, 2 or 5 seconds, or the first one alone
// (with one asked for: tst_kvmd_key_on_request). Every picture the fake sends is shown, none late
// by more than a picture. Run once on each drawing road (ZORV_RENDERER=software for the second).
#include "qml/support/spaced_devices.h"
#include "ui/live/window_drawing.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv;

class PiKvmKeySpacingLargeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::registerConsoleTypes(); }

    void everyPictureShown_data() { test::spacingRows(QStringLiteral("1920x1080")); }
    void everyPictureShown() { test::piKvmShowsEveryPicture(false); }
};

int main(int argc, char** argv)
{
    // The engine draws with Qt Quick's own OpenGL context, shared with its device's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // ZORV_RENDERER=software: the same pictures where the window draws in software.
    ui::useWindowDrawing(ui::chooseWindowDrawing(QString()));
    QGuiApplication app(argc, argv);
    PiKvmKeySpacingLargeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvmd_key_spacing_1080p.moc"
