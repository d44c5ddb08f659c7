// WebRTC pictures that wait for a GUI thread held back, as on a busy machine where the GUI
// thread draws in turn with other programs: the pictures that came meanwhile are all handed on
// when it comes back, and the stream goes on whole, rather than being thrown away until its next
// key picture, seconds away (never asked for in vain from a JetKVM, which makes none on
// request). Against the fake JetKVM sending a clip whose only key picture is its first.
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/wall/live.h"
#include "support/jetkvm_rig.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>
#include <QThread>

using zorv::core::Live;
using namespace zorv::test;

namespace {

// Seven seconds of 320 × 240 at 30 a second, looped; its first picture its only key picture.
QJsonObject firstKeyAlone()
{
    return {{"size", "320x240"}, {"rate", 30}, {"seconds", 7}, {"keyEvery", 0}};
}

// What one viewer of a live was handed.
struct Viewer {
    explicit Viewer(zorv::core::OwnLive& live) : handle(live.openHandle({640, 30}))
    {
        QObject::connect(handle.get(), &Live::pictureCame, [this](const Live::Picture& picture) {
            numbers.append(picture.number);
        });
    }

    std::unique_ptr<Live> handle;
    QList<int> numbers;
};

} // namespace

class RtcGuiThreadHeldTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The GUI thread held for 1.5 s, 45 pictures' time: every picture sent meanwhile is handed
    // on once it is back, none is lost or broken, and the pictures after them keep coming.
    void everyPictureComesAfterTheGuiThreadWasHeld()
    {
        JetKvmRig fake;
        QVERIFY2(fake.start() && fake.fresh(), qPrintable(fake.trouble()));
        QVERIFY(fake.set({{"media", QJsonObject{{"video", firstKeyAlone()}}}}));
        const auto device = fake.device();
        const std::unique_ptr<zorv::core::OwnLive> live = device->makeLive();
        Viewer viewer(*live);
        // A second of pictures first: well inside the clip's one span, before its key picture
        // comes round again.
        QVERIFY2(QTest::qWaitFor([&] { return viewer.numbers.size() >= 30; }, 40000),
                 qPrintable(QStringLiteral("%1 pictures").arg(viewer.numbers.size())));
        const Live::Arrivals before = viewer.handle->arrivals();
        const std::uint64_t droppedBefore = viewer.handle->droppedPictures();
        const qsizetype handedBefore = viewer.numbers.size();

        QThread::msleep(1500);

        // Once back, what came meanwhile and what comes next, in order, none left out.
        QElapsedTimer back;
        back.start();
        QTest::qWait(1000);
        const Live::Arrivals after = viewer.handle->arrivals();
        const QList<int> handed = viewer.numbers.mid(handedBefore);
        const QString seen = QStringLiteral("%1 handed in %2 ms after the hold (%3 came, %4 broken, %5 dropped)")
                                 .arg(handed.size())
                                 .arg(back.elapsed())
                                 .arg(after.pictures - before.pictures)
                                 .arg(after.broken - before.broken)
                                 .arg(viewer.handle->droppedPictures() - droppedBefore);
        QVERIFY2(handed.size() >= 60, qPrintable(seen));
        QVERIFY2(after.broken == before.broken, qPrintable(seen));
        QVERIFY2(viewer.handle->droppedPictures() == droppedBefore, qPrintable(seen));
        for (qsizetype i = 1; i < handed.size(); ++i)
            QVERIFY2(handed[i] == handed[i - 1] + 1, qPrintable(seen));
    }
};

QTEST_MAIN(RtcGuiThreadHeldTest)
#include "tst_rtc_gui_thread_held.moc"
