// test-needs: display
// A JetKVM's H.264 at 320 × 240 shown large at the key-picture spacings its encoder may keep: a
// key picture every 1, 2 or 5 seconds, or the first one alone. The fake JetKVM loops a clip of
// whole spans between key pictures, so that every place in a span passes: every picture it
// sends is shown, none late by more than a picture; where packets are lost on the way, the
// pictures that cannot be shown are counted as dropped. Run once on each drawing road
// (ZORV_RENDERER=software for the second).
#include "qml/support/spaced_devices.h"
#include "ui/live/window_drawing.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv;

class JetKvmKeySpacingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::registerConsoleTypes(); }

    void everyPictureShown_data() { test::spacingRows(QStringLiteral("320x240")); }
    void everyPictureShown() { test::jetKvmShowsEveryPicture(); }

    void lostPicturesAreCounted_data() { test::lossRows(); }
    void lostPicturesAreCounted() { test::jetKvmCountsLostPictures(); }
};

int main(int argc, char** argv)
{
    // The engine draws with Qt Quick's own OpenGL context, shared with its device's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // ZORV_RENDERER=software: the same pictures where the window draws in software.
    ui::useWindowDrawing(ui::chooseWindowDrawing(QString()));
    QGuiApplication app(argc, argv);
    JetKvmKeySpacingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jetkvm_key_spacing.moc"
