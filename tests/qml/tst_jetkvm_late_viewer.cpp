// test-needs: display
// A JetKVM viewer that comes in the middle of a span between key pictures, where the clip makes
// a key picture every five seconds: it shows a picture at once from what came since the last key
// picture, then every live picture. Run once on each drawing road (ZORV_RENDERER=software for
// the second); the clip that makes only its first key picture is tst_jetkvm_late_viewer_first_alone.
#include "qml/support/late_viewer.h"
#include "ui/live/window_drawing.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv;

class JetKvmLateViewerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::registerConsoleTypes(); }

    void lateViewerShowsAtOnce_data()
    {
        test::lateViewerColumns();
        QTest::newRow("every 5 s, a second window beside") << QStringLiteral("320x240") << 150 << 5 << true;
        QTest::newRow("every 5 s, shown again") << QStringLiteral("320x240") << 150 << 5 << false;
        QTest::newRow("1080p every 5 s, shown again") << QStringLiteral("1920x1080") << 150 << 5 << false;
    }

    void lateViewerShowsAtOnce() { test::lateViewerShowsAtOnce(); }
};

int main(int argc, char** argv)
{
    // The engine draws with Qt Quick's own OpenGL context, shared with its device's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // ZORV_RENDERER=software: the same pictures where the window draws in software.
    ui::useWindowDrawing(ui::chooseWindowDrawing(QString()));
    QGuiApplication app(argc, argv);
    JetKvmLateViewerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jetkvm_late_viewer.moc"
