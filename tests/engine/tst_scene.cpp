// test-needs: display
#include "engine/gpu_core.h"
#include "support/clips.h"
#include "support/engine_rig.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>

using namespace zorv::engine;
using zorv::test::EngineRig;
using zorv::test::h264Clip;
using zorv::test::packedPicture;
using zorv::test::stillPicture;
using zorv::test::Unit;

namespace {

using Rgb = std::array<int, 3>;

QString describe(Rgb c)
{
    return QString("%1,%2,%3").arg(c[0]).arg(c[1]).arg(c[2]);
}

// The last picture of a clip drawn through a stream into a 64 × 64 tile.
Rgb drawnColour(EngineRig& rig, Stream* stream, int decodedCount)
{
    if (!EngineRig::decoded(stream, static_cast<std::uint64_t>(decodedCount)))
        return {-1, -1, -1};
    const QByteArray rows = rig.draw({{1, 0, 0, 64, 64}}, 64, 64);
    return EngineRig::rgb(rows, 64, 32, 32);
}

} // namespace

class TestScene : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each kind of picture comes out in its colours: H.264 under both matrices and with
    // either rule that picks one, JPEG in full range, grey JPEG, PNG and packed pictures.
    void colours_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("size");
        QTest::newRow("H.264, 601 by its size") << "h264" << QStringList{} << "320x240";
        QTest::newRow("H.264, 709 by its tag")
            << "h264" << QStringList{"-vf", "scale=out_color_matrix=bt709", "-colorspace", "bt709"} << "320x240";
        QTest::newRow("H.264, 709 by its height")
            << "h264" << QStringList{"-vf", "scale=out_color_matrix=bt709"} << "1280x720";
        QTest::newRow("H.264, 601 by its tag at 720 lines")
            << "h264" << QStringList{"-vf", "scale=out_color_matrix=bt601", "-colorspace", "smpte170m"} << "1280x720";
        QTest::newRow("JPEG") << "yuvj420p" << QStringList{} << "64x48";
        QTest::newRow("JPEG 4:4:4") << "yuvj444p" << QStringList{} << "64x48";
        QTest::newRow("PNG") << "png" << QStringList{} << "64x48";
        QTest::newRow("packed") << "packed" << QStringList{} << "64x48";
    }
    void colours()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, extra);
        QFETCH(QString, size);
        const Rgb wanted{0x30, 0x90, 0xd0};
        const QString source = "color=c=0x3090d0:size=" + size + ":rate=30";
        EngineRig rig;
        Stream* stream = nullptr;
        int count = 1;
        if (how == "h264") {
            stream = rig.scene->makeStream(1, 0);
            const QList<Unit> clip = h264Clip(source, "high", 3, 30, extra);
            QCOMPARE(clip.size(), 3);
            for (const Unit& unit : clip)
                EngineRig::hand(stream, unit.bytes, unit.key);
            count = 3;
        } else if (how == "packed") {
            stream = rig.scene->makeStream(1, 3);
            EngineRig::hand(stream, packedPicture(64, 48, {{0, 0, 64, 48, 0x30, 0x90, 0xd0}}));
        } else {
            stream = rig.scene->makeStream(1, 1);
            EngineRig::hand(stream, stillPicture(source, how == "png" ? "png" : "mjpeg", how == "png" ? "rgb24" : how));
        }
        const Rgb got = drawnColour(rig, stream, count);
        QVERIFY2(EngineRig::near(got, wanted, 6), qPrintable(describe(got)));
    }

    void greyJpeg()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 1);
        EngineRig::hand(stream, stillPicture("color=c=0x808080:size=32x32", "mjpeg", "gray"));
        const Rgb got = drawnColour(rig, stream, 1);
        QVERIFY2(EngineRig::near(got, {128, 128, 128}, 3), qPrintable(describe(got)));
    }

    // A 16:9 picture in a 400 × 300 tile is 400 × 225, 37 pixels below the tile's top, with
    // black bands; a clip rectangle keeps the drawing inside it; a tile of a stream without a
    // picture is black, one without a stream is not drawn.
    void letterboxAndClip()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 1);
        EngineRig::hand(stream, stillPicture("color=c=red:size=192x108", "png", "rgb24"));
        QVERIFY(EngineRig::decoded(stream, 1));
        QByteArray rows = rig.draw({{1, 0, 0, 400, 300}}, 400, 300);
        const Rgb red{255, 0, 0}, black{0, 0, 0};
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 400, 200, 36), black, 0));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 400, 200, 37), red, 2));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 400, 200, 261), red, 2));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 400, 200, 262), black, 0));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 400, 0, 150), red, 2));

        rows = rig.draw({{1, 0, 0, 192, 108, 50, 20, 40, 30}}, 200, 120);
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 200, 60, 30), red, 2));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 200, 10, 10), black, 0));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 200, 100, 60), black, 0));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 200, 89, 49), red, 2));

        // Width 0 clip: unclipped.
        rows = rig.draw({{1, 0, 0, 192, 108, 50, 20, 0, 30}}, 200, 120);
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 200, 10, 10), red, 2));
    }

    // Only the newest decoded frame is drawn; stills that repeat are not decoded again.
    void newestWinsAndRepeats()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 1);
        const QByteArray blue = stillPicture("color=c=blue:size=32x32", "png", "rgb24");
        EngineRig::hand(stream, stillPicture("color=c=red:size=32x32", "png", "rgb24"));
        QVERIFY(EngineRig::decoded(stream, 1));
        EngineRig::hand(stream, blue);
        QVERIFY(EngineRig::decoded(stream, 2));
        EngineRig::hand(stream, blue);
        QTRY_COMPARE(stream->stats().repeated, 1u);
        const QByteArray rows = rig.draw({{1, 0, 0, 32, 32}}, 32, 32);
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 32, 16, 16), {0, 0, 255}, 2));
        const StreamStats stats = stream->stats();
        QCOMPARE(stats.decoded, 2u);
        QCOMPARE(stats.replaced, 1u);
        QCOMPARE(stats.shown, 1u);
        QCOMPARE(stats.decoding, 2);
    }

    // Packets wait while the decode threads are busy: an H.264 stream drops what comes before
    // its first key frame, keeps two seconds of pictures at 30 a second (64), a key frame past
    // them flushes the 64 queued packets, a plain one flushes everything and waits for a key
    // frame, as does a plain one past 32 MiB queued; sizes beyond the kind's largest are refused.
    void queues()
    {
        GpuOptions options;
        options.decodeThreads = 1;
        EngineRig rig(options);
        struct Blocker : DecodePool::Work {
            void run() override
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [this] { return open; });
            }
            bool urgent() const override { return true; }
            void release()
            {
                std::lock_guard guard(lock);
                open = true;
                changed.notify_all();
            }
            std::mutex lock;
            std::condition_variable changed;
            bool open = false;
        } blocker;
        rig.core().pool().wake(&blocker, true);

        const QList<Unit> clip = h264Clip("testsrc2=size=160x120:rate=30", "baseline", 140, 70);
        Stream* stream = rig.scene->makeStream(1, 0);
        EngineRig::hand(stream, clip[1].bytes, false);
        QCOMPARE(stream->stats().dropped, 1u);
        QVERIFY(stream->takeKeyFrameWanted());
        QVERIFY(!stream->takeKeyFrameWanted());
        for (int i = 0; i < 64; ++i)
            EngineRig::hand(stream, clip[i].bytes, clip[i].key);
        QCOMPARE(stream->stats().dropped, 1u);
        QVERIFY(!stream->takeKeyFrameWanted());
        EngineRig::hand(stream, clip[70].bytes, true);
        QCOMPARE(stream->stats().dropped, 65u);
        for (int i = 71; i < 134; ++i)
            EngineRig::hand(stream, clip[i].bytes, false);
        EngineRig::hand(stream, clip[134].bytes, false);
        QCOMPARE(stream->stats().dropped, 130u);
        QVERIFY(stream->takeKeyFrameWanted());

        // Large pictures fill the queue by their bytes: four of 8 MiB wait, a fifth plain one
        // flushes them and waits for a key frame.
        Stream* large = rig.scene->makeStream(3, 0);
        const QByteArray eight(8388608, 'x');
        EngineRig::hand(large, eight, true);
        for (int i = 0; i < 3; ++i)
            EngineRig::hand(large, eight, false);
        QCOMPARE(large->stats().dropped, 0u);
        EngineRig::hand(large, eight, false);
        QCOMPARE(large->stats().dropped, 5u);
        QVERIFY(large->takeKeyFrameWanted());

        Stream* still = rig.scene->makeStream(2, 1);
        const QByteArray exact(8388608, 'x'), over(8388609, 'x');
        EngineRig::hand(still, over);
        QCOMPARE(still->stats().refused, 1u);
        EngineRig::hand(still, exact);
        QCOMPARE(still->stats().refused, 1u);
        blocker.release();
        QTRY_COMPARE(still->stats().refused, 2u); // "xxxx" is no picture
        EngineRig::hand(stream, clip[70].bytes, true);
        QVERIFY(EngineRig::decoded(stream, 1));
    }

    // Packed changes: a change without a picture is dropped and asks for a whole one; only
    // the changed rectangles are uploaded, and more than 64 of them between two draws fold
    // into the one rectangle that bounds them, never the whole screen unless they span it.
    void packedChanges()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 3);
        EngineRig::hand(stream, packedPicture(8, 8, {{0, 0, 8, 8, 255, 0, 0}}));
        QVERIFY(EngineRig::decoded(stream, 1));
        rig.draw({{1, 0, 0, 8, 8}}, 8, 8);
        const std::uint64_t whole = stream->stats().uploadedBytes;
        QCOMPARE(whole, 8u * 8 * 3);
        EngineRig::hand(stream, packedPicture(8, 8, {{2, 2, 2, 2, 0, 255, 0}}));
        QVERIFY(EngineRig::decoded(stream, 2));
        QByteArray rows = rig.draw({{1, 0, 0, 8, 8}}, 8, 8);
        QCOMPARE(stream->stats().uploadedBytes, whole + 12);
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 8, 3, 3), {0, 255, 0}, 0));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 8, 6, 6), {255, 0, 0}, 0));

        QList<zorv::test::PackedRect> many;
        for (int i = 0; i < 65; ++i)
            many.append({i % 8, (i / 8) % 8, 1, 1, 0, 0, 255});
        EngineRig::hand(stream, packedPicture(8, 8, many));
        QVERIFY(EngineRig::decoded(stream, 3));
        rig.draw({{1, 0, 0, 8, 8}}, 8, 8);
        QCOMPARE(stream->stats().uploadedBytes, whole * 2 + 12);

        // 65 dots in the left half, rows 1 to 6: the upload is that box, 4 by 6.
        QList<zorv::test::PackedRect> left;
        for (int i = 0; i < 65; ++i)
            left.append({i % 4, 1 + (i / 4) % 6, 1, 1, 255, 255, 0});
        EngineRig::hand(stream, packedPicture(8, 8, left));
        QVERIFY(EngineRig::decoded(stream, 4));
        rows = rig.draw({{1, 0, 0, 8, 8}}, 8, 8);
        QCOMPARE(stream->stats().uploadedBytes, whole * 2 + 12 + 4 * 6 * 3);
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 8, 3, 6), {255, 255, 0}, 0));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 8, 5, 5), {0, 0, 255}, 0));

        // A change handed with a keeper is read where it lies, after its sender let go of it,
        // with the decode threads made to take their time.
        rig.gpu->delayPacked(50);
        {
            auto kept = std::make_shared<QByteArray>(packedPicture(8, 8, {{6, 0, 2, 8, 255, 0, 255}}));
            zorv::engine::Packet packet;
            packet.data = reinterpret_cast<const std::uint8_t*>(kept->constData());
            packet.size = kept->size();
            packet.keeper = std::move(kept);
            stream->hand(packet);
        }
        QVERIFY(EngineRig::decoded(stream, 5));
        rig.gpu->delayPacked(0);
        rows = rig.draw({{1, 0, 0, 8, 8}}, 8, 8);
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 8, 7, 7), {255, 0, 255}, 0));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 8, 5, 7), {0, 0, 255}, 0));

        Stream* fresh = rig.scene->makeStream(2, 3);
        EngineRig::hand(fresh, packedPicture(8, 8, {{2, 2, 2, 2, 0, 255, 0}}));
        QCOMPARE(fresh->stats().dropped, 1u);
        QVERIFY(fresh->takeKeyFrameWanted());
    }

    // A lost device is told to the scene, made again on the next renderInto, and every
    // stream shows its picture again without a new packet.
    void deviceLossAndRecovery()
    {
        EngineRig rig;
        Stream* still = rig.scene->makeStream(1, 1);
        Stream* packed = rig.scene->makeStream(2, 3);
        EngineRig::hand(still, stillPicture("color=c=red:size=16x16", "png", "rgb24"));
        EngineRig::hand(packed, packedPicture(16, 16, {{0, 0, 16, 16, 0, 0, 255}}));
        QVERIFY(EngineRig::decoded(still, 1));
        QVERIFY(EngineRig::decoded(packed, 1));
        const QList<TilePlace> tiles{{1, 0, 0, 16, 16}, {2, 16, 0, 16, 16}};
        rig.draw(tiles, 32, 16);
        QCOMPARE(rig.core().recover(), true);
        QCOMPARE(rig.gpu->generation(), 0u);

        rig.gpu->markLost();
        QVERIFY(rig.core().recover());
        QCOMPARE(rig.gpu->generation(), 1u);
        {
            std::lock_guard guard(rig.faultLock);
            QCOMPARE(rig.faults, (QList<int>{int(Fault::lost), int(Fault::made)}));
        }
        QVERIFY(EngineRig::decoded(still, 2));
        const QByteArray rows = rig.draw(tiles, 32, 16);
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 32, 8, 8), {255, 0, 0}, 2));
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 32, 24, 8), {0, 0, 255}, 0));
    }

    // A failed upload is counted and the same still, when it comes again, is decoded again.
    void failedUpload()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 1);
        const QByteArray red = stillPicture("color=c=red:size=16x16", "png", "rgb24");
        EngineRig::hand(stream, red);
        QVERIFY(EngineRig::decoded(stream, 1));
        rig.gpu->failTextures(1);
        rig.draw({{1, 0, 0, 16, 16}}, 16, 16);
        QCOMPARE(stream->stats().refused, 1u);
        EngineRig::hand(stream, red);
        QVERIFY(EngineRig::decoded(stream, 2));
        QCOMPARE(stream->stats().repeated, 0u);
        const QByteArray rows = rig.draw({{1, 0, 0, 16, 16}}, 16, 16);
        QVERIFY(EngineRig::near(EngineRig::rgb(rows, 16, 8, 8), {255, 0, 0}, 2));
    }

    // No graphics card decodes here: with hardware decoding "on" and a priority, H.264 is
    // still decoded in software and no failure is shown.
    void cardFallback()
    {
        GpuOptions options;
        options.decoding = 1;
        EngineRig rig(options);
        QVERIFY(!rig.gpu->cardDecodes());
        QVERIFY(!rig.core().mayUseCard());
        auto card = makeCardDecoder(rig.core());
        QVERIFY(!card.ok());
        QCOMPARE(card.error().code, std::string("no_card"));
        Stream* stream = rig.scene->makeStream(1, 0);
        stream->setPriority({}, 1);
        for (const Unit& unit : h264Clip("testsrc2=size=160x120:rate=30", "main", 5))
            EngineRig::hand(stream, unit.bytes, unit.key);
        QVERIFY(EngineRig::decoded(stream, 5));
        QCOMPARE(stream->stats().decoding, 2);
        QCOMPARE(stream->stats().refused, 0u);
        QVERIFY(rig.urgentUpdates > 0);
        {
            std::lock_guard guard(rig.faultLock);
            QVERIFY(rig.faults.isEmpty());
        }
        rig.gpu->setDecoding(1);
        rig.gpu->setDecoding(2);
        QCOMPARE(rig.core().decodingChanges(), 1u);

        GpuOptions limited;
        limited.cardLimit = 16;
        EngineRig other(limited);
        for (int i = 0; i < 16; ++i)
            QVERIFY(other.core().takeCardSlot());
        QVERIFY(!other.core().takeCardSlot());
        other.core().giveCardSlot();
        QVERIFY(other.core().takeCardSlot());
    }

    void screenshots()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 1);
        auto none = rig.scene->screenshot(1);
        QVERIFY(!none.ok());
        QCOMPARE(none.error().code, std::string("no_picture"));
        EngineRig::hand(stream, stillPicture("color=c=0x00ff00:size=40x30", "png", "rgb24"));
        QVERIFY(EngineRig::decoded(stream, 1));
        rig.draw({{1, 0, 0, 8, 8}}, 8, 8);
        auto copy = rig.scene->screenshot(1);
        QVERIFY(copy.ok());
        QCOMPARE(copy->width, 40);
        QCOMPARE(copy->height, 30);
        QCOMPARE(copy->bytes.size(), 40 * 30 * 4);
        QVERIFY(EngineRig::near(EngineRig::rgb(copy->bytes, 40, 39, 29), {0, 255, 0}, 2));
    }

    void canvases()
    {
        EngineRig rig;
        for (auto [w, h] : {std::pair{16385, 1}, {0, 10}, {10, -1}}) {
            auto canvas = rig.gpu->makeCanvas(w, h);
            QVERIFY(!canvas.ok());
            QCOMPARE(canvas.error().code, std::string("too_large"));
        }
        auto small = rig.gpu->makeCanvas(3, 2);
        QVERIFY(small.ok());
        QCOMPARE(small.value()->readBack()->size(), 24);

        auto surface = rig.gpu->makeSurface(0);
        QVERIFY(surface.ok());
        surface.value()->setSize(0, 0);
        const Target first = surface.value()->target();
        QVERIFY(first.valid);
        surface.value()->setSize(32, 16);
        QCOMPARE(surface.value()->target().width, 32);
        QVERIFY(surface.value()->present(1).ok());
        rig.gpu->markLost();
        QVERIFY(rig.core().recover());
        QVERIFY(surface.value()->target().valid);
    }

    // A stream dropped while its decode runs is retired, not deleted under it: the drop does
    // not wait for the decode, the decode ends and reports its picture, and the scene's end
    // waits for it (the report reaches the scene's hooks before the scene goes).
    void retirement()
    {
        GpuOptions options;
        options.decodeThreads = 1;
        auto rig = std::make_unique<EngineRig>(options);
        // The decode is held until the checks below are done, however long a busy machine keeps
        // this thread from them: a decode that had ended would free its stream rightly, and the
        // next stream could take its address.
        rig->gpu->delayPacked(60'000);
        const auto release = qScopeGuard([&] {
            if (rig)
                rig->gpu->delayPacked(0);
        });
        Stream* stream = rig->scene->makeStream(1, 3);
        EngineRig::hand(stream, packedPicture(8, 8, {{0, 0, 8, 8, 1, 2, 3}}));
        QTRY_COMPARE(rig->core().packedHeld(), 1); // a decode thread runs it
        const int before = rig->updates.load();
        rig->scene->dropStream(1);
        Stream* again = rig->scene->makeStream(1, 1);
        QVERIFY(again != stream);
        QCOMPARE(rig->updates.load(), before); // the decode is still under way
        rig->gpu->delayPacked(0);
        rig->scene.reset();
        QCOMPARE(rig->updates.load(), before + 1); // the dropped stream's decode ended first
        rig.reset();
    }

    // The number of decode threads: the one asked for, else the hardware threads less 2, held
    // between 2 and 12; a Gpu asked for 20 runs 20.
    void decodeThreads_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("hardware");
        QTest::addColumn<int>("count");
        for (int hardware = 0; hardware <= 4; ++hardware)
            QTest::addRow("%d hardware threads", hardware) << 0 << hardware << 2;
        QTest::newRow("5 hardware threads") << 0 << 5 << 3;
        QTest::newRow("12 hardware threads") << 0 << 12 << 10;
        QTest::newRow("14 hardware threads") << 0 << 14 << 12;
        QTest::newRow("64 hardware threads") << 0 << 64 << 12;
        QTest::newRow("below 0 is chosen") << -1 << 8 << 6;
        QTest::newRow("20 asked") << 20 << 8 << 20;
        QTest::newRow("1 asked") << 1 << 64 << 1;
    }
    void decodeThreads()
    {
        QFETCH(int, asked);
        QFETCH(int, hardware);
        QFETCH(int, count);
        QCOMPARE(decodeThreadCount(asked, hardware), count);
    }
    void twentyDecodeThreads()
    {
        GpuOptions options;
        options.decodeThreads = 20;
        EngineRig rig(options);
        QCOMPARE(rig.core().pool().threadCount(), 20);
    }
};

int main(int argc, char** argv)
{
    zorv::test::shareContexts();
    QGuiApplication app(argc, argv);
    TestScene test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scene.moc"
