// test-needs: display
// A JetKVM whose stream stays damaged between its key pictures, shown large: a picture that stands
// while damaged ones come is said to be no live one, with its age, and the damaged pictures count
// as received. Run once on each drawing road (ZORV_RENDERER=software for the second).
#include "qml/support/spaced_devices.h"
#include "ui/live/window_drawing.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv;

class JetKvmDamagedStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::registerConsoleTypes(); }

    void aDamagedStreamIsNotLive() { test::jetKvmDamagedStreamIsNotLive(); }
};

int main(int argc, char** argv)
{
    // The engine draws with Qt Quick's own OpenGL context, shared with its device's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // ZORV_RENDERER=software: the same pictures where the window draws in software.
    ui::useWindowDrawing(ui::chooseWindowDrawing(QString()));
    QGuiApplication app(argc, argv);
    JetKvmDamagedStreamTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jetkvm_damaged_stream.moc"
