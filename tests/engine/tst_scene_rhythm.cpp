// test-needs: display
#include "engine/gpu_core.h"
#include "support/clips.h"
#include "support/engine_rig.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv::engine;
using zorv::test::EngineRig;
using zorv::test::packedPicture;
using zorv::test::stillPicture;

namespace {

void handAt(Stream* stream, const QByteArray& bytes, std::int64_t arrivedUs)
{
    Packet packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    packet.size = bytes.size();
    packet.arrivedUs = arrivedUs;
    packet.keyFrame = true;
    stream->hand(packet);
}

} // namespace

// What a window paces its frames by: the picture period of the fastest stream its tiles show,
// and how many of them are decoding or have a picture waiting to be drawn.
class TestSceneRhythm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rhythmOfShownStreams()
    {
        EngineRig rig;
        const QByteArray red = stillPicture("color=c=red:size=16x16", "png", "rgb24");
        const QByteArray blue = stillPicture("color=c=blue:size=16x16", "png", "rgb24");
        Stream* first = rig.scene->makeStream(1, 1);
        Stream* second = rig.scene->makeStream(2, 1);
        first->setPriority({}, 1);
        second->setPriority({}, 1);
        const TilePlace firstOnly{1, 0, 0, 16, 16};
        rig.scene->setTiles(&firstOnly, 1);

        // No period before two pictures have come; then the time between them.
        handAt(first, red, 1'000'000);
        QVERIFY(EngineRig::decoded(first, 1));
        QCOMPARE(rig.scene->rhythm(1'000'000).periodUs, 0);
        handAt(first, blue, 1'033'333);
        QVERIFY(EngineRig::decoded(first, 2));
        QCOMPARE(rig.scene->rhythm(1'040'000).periodUs, 33'333);
        QCOMPARE(rig.scene->rhythm(1'040'000).waiting, 1);
        rig.draw({firstOnly}, 16, 16);
        QCOMPARE(rig.scene->rhythm(1'040'000).waiting, 0);

        // A stream no tile shows does not count; once shown, the faster one sets the period.
        handAt(second, red, 1'000'000);
        QVERIFY(EngineRig::decoded(second, 1));
        handAt(second, blue, 1'010'000);
        QVERIFY(EngineRig::decoded(second, 2));
        PictureRhythm rhythm = rig.scene->rhythm(1'040'000);
        QCOMPARE(rhythm.periodUs, 33'333);
        QCOMPARE(rhythm.waiting, 0);
        const TilePlace both[] = {firstOnly, {2, 16, 0, 16, 16}};
        rig.scene->setTiles(both, 2);
        // Never shorter than the time since a stream's last picture: a quiet one stops setting it.
        QCOMPARE(rig.scene->rhythm(1'012'000).periodUs, 10'000);
        QCOMPARE(rig.scene->rhythm(1'040'000).periodUs, 30'000);
        QCOMPARE(rig.scene->rhythm(1'500'000).periodUs, 466'667);
        QCOMPARE(rig.scene->rhythm(1'040'000).waiting, 1);

        // A speed-up is taken at once; a slow-down moves the period by a tenth.
        handAt(first, red, 1'045'333);
        QCOMPARE(rig.scene->rhythm(1'045'333).periodUs, 12'000);
        QVERIFY(EngineRig::decoded(first, 3));
        handAt(second, red, 1'060'000);
        QCOMPARE(rig.scene->rhythm(1'060'000).periodUs, 14'000);
        QVERIFY(EngineRig::decoded(second, 3));

        // Decoding: from the hand until the decoded picture waits to be drawn (the packed
        // picture's decode is held for a while).
        rig.draw({firstOnly, both[1]}, 32, 16);
        Stream* packed = rig.scene->makeStream(3, 3);
        const TilePlace three[] = {firstOnly, both[1], {3, 32, 0, 8, 8}};
        rig.scene->setTiles(three, 3);
        rig.core().delayPacked(1000);
        handAt(packed, packedPicture(8, 8, {{0, 0, 8, 8, 255, 0, 0}}), 1'070'000);
        rhythm = rig.scene->rhythm(1'070'000);
        QCOMPARE(rhythm.decoding, 1);
        QCOMPARE(rhythm.waiting, 0);
        QTRY_COMPARE(rig.scene->rhythm(1'070'000).waiting, 1);
        QCOMPARE(rig.scene->rhythm(1'070'000).decoding, 0);
        rig.scene->dropStream(3);
        QCOMPARE(rig.scene->rhythm(1'070'000).waiting, 0);
    }
};

int main(int argc, char** argv)
{
    zorv::test::shareContexts();
    QGuiApplication app(argc, argv);
    TestSceneRhythm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scene_rhythm.moc"
