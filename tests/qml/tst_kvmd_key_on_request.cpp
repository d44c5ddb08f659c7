// test-needs: display
// A PiKVM's H.264 (through its Janus service) shown large with its first key picture alone, at
// 320 × 240 and at 1920 × 1080: the console asks for a key picture half-way, which the sender
// makes its next picture, and every picture it sends is still shown, none late by more than a
// picture. Run once on each drawing road (ZORV_RENDERER=software for the second).
#include "qml/support/spaced_devices.h"
#include "ui/live/window_drawing.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv;

class PiKvmKeyOnRequestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::registerConsoleTypes(); }

    void aKeyPictureOnRequest_data() { test::onRequestRows(); }
    void aKeyPictureOnRequest() { test::piKvmShowsEveryPicture(true); }
};

int main(int argc, char** argv)
{
    // The engine draws with Qt Quick's own OpenGL context, shared with its device's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // ZORV_RENDERER=software: the same pictures where the window draws in software.
    ui::useWindowDrawing(ui::chooseWindowDrawing(QString()));
    QGuiApplication app(argc, argv);
    PiKvmKeyOnRequestTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvmd_key_on_request.moc"
