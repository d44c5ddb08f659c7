// test-needs: display
// A JetKVM viewer that comes while the clip runs on from its only key picture, the first: it
// shows a picture at once from what came since, then every live picture. Run once on each
// drawing road (ZORV_RENDERER=software for the second).
#include "qml/support/late_viewer.h"
#include "ui/live/window_drawing.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv;

class JetKvmLateViewerFirstAloneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::registerConsoleTypes(); }

    void lateViewerShowsAtOnce_data()
    {
        test::lateViewerColumns();
        QTest::newRow("the first alone, a second window beside") << QStringLiteral("320x240") << 0 << 7 << true;
        QTest::newRow("the first alone, shown again") << QStringLiteral("320x240") << 0 << 7 << false;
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
    JetKvmLateViewerFirstAloneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jetkvm_late_viewer_first_alone.moc"
