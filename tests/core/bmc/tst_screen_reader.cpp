#include "core/bmc/screen_reader.h"
#include "core/rfb/packed_picture_read.h"

#include "aspeed/aspeed_encoder.h"

#include <QTest>
#include <QThreadPool>

using zorv::bmc::aspeed::FrameHead;
using zorv::bmc::aspeed::Picture;
using zorv::bmc::aspeed::Rect;
using zorv::core::Frame;
using zorv::core::ScreenReader;
using zorv::test::AspeedEncoder;

namespace {

FrameHead headOf(int width, int height)
{
    return AspeedEncoder::headOf(width, height, false, 6, 6);
}

AspeedEncoder::Rgb plain(int width, int height, std::uint8_t level)
{
    return {width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, level)};
}

// A frame of one-colour blocks over the block rectangle given (in 8x8 blocks).
Frame vqFrame(const FrameHead& head, int bx, int by, int columns, int rows, std::uint32_t colour = 0xFF8080)
{
    AspeedEncoder encoder(head);
    encoder.begin();
    const std::uint8_t none[64] = {};
    for (int y = by; y < by + rows; ++y)
        for (int x = bx; x < bx + columns; ++x)
            encoder.vq({colour}, none, x, y, x == bx);
    return Frame{head, encoder.end()};
}

Frame wholeFrame(const FrameHead& head, std::uint8_t level = 90)
{
    AspeedEncoder encoder(head);
    return Frame{head, encoder.whole(plain(head.width, head.height, level))};
}

// The receiving side: counts ready calls and takes on demand.
struct Receiver : QObject {
    int readies = 0;
    std::shared_ptr<ScreenReader> reader;
    Picture shown;

    explicit Receiver(int allowed = 3)
    {
        reader = std::make_shared<ScreenReader>(this, [this] { ++readies; }, allowed);
    }
    ScreenReader::Taken waitAndTake(std::uint64_t session, int outcomes)
    {
        ScreenReader::Taken all;
        QElapsedTimer waited;
        waited.start();
        while (int(all.outcomes.size()) < outcomes && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (readies == 0)
                continue;
            readies = 0;
            auto taken = reader->take(session, shown);
            for (auto& o : taken.outcomes)
                all.outcomes.push_back(std::move(o));
            for (auto& s : taken.stills)
                all.stills.push_back(std::move(s));
            all.changed.insert(all.changed.end(), taken.changed.begin(), taken.changed.end());
        }
        return all;
    }
};

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFirstFrameIsHandedOverWhole()
    {
        Receiver receiver;
        const FrameHead head = headOf(64, 48);
        receiver.reader->push(1, wholeFrame(head));
        auto taken = receiver.waitAndTake(1, 1);
        QCOMPARE(taken.outcomes.size(), std::size_t(1));
        QCOMPARE(*taken.outcomes[0].blocksDrawn, 48);
        QCOMPARE(taken.changed, (std::vector<Rect>{{0, 0, 64, 48}}));
        QCOMPARE(receiver.shown.width, 64);
        QCOMPARE(receiver.shown.pixels.size(), std::size_t(64 * 48 * 3));
    }

    void smallChangesAreCopiedBandByBand()
    {
        Receiver receiver;
        const FrameHead head = headOf(80, 80); // 10 x 10 blocks
        receiver.reader->push(1, wholeFrame(head));
        receiver.waitAndTake(1, 1);
        // Two frames before one take: their bands add up. Both are decoded before the first
        // take, or a busy machine could hand them over one take each.
        receiver.reader->push(1, vqFrame(head, 1, 1, 1, 1));
        receiver.reader->push(1, vqFrame(head, 4, 1, 2, 2));
        QThreadPool::globalInstance()->waitForDone();
        auto taken = receiver.waitAndTake(1, 2);
        QCOMPARE(taken.outcomes.size(), std::size_t(2));
        QCOMPARE(taken.changed, (std::vector<Rect>{{8, 8, 40, 8}, {32, 16, 16, 8}}));
        const std::uint8_t* white = receiver.shown.pixels.data() + (std::size_t(8) * 80 + 8) * 3;
        QCOMPARE(int(white[0]), 255);
        const std::uint8_t* changedLater = receiver.shown.pixels.data() + (std::size_t(23) * 80 + 47) * 3;
        QCOMPARE(int(changedLater[0]), 255);
    }

    void aLargeChangeIsHandedOverWhole()
    {
        Receiver receiver;
        const FrameHead head = headOf(80, 80);
        receiver.reader->push(1, wholeFrame(head));
        receiver.waitAndTake(1, 1);
        receiver.reader->push(1, vqFrame(head, 0, 0, 10, 6)); // 60% of the screen
        QCOMPARE(receiver.waitAndTake(1, 1).changed, (std::vector<Rect>{{0, 0, 80, 80}}));
        receiver.reader->push(1, vqFrame(head, 0, 0, 10, 1)); // 10%
        QCOMPARE(receiver.waitAndTake(1, 1).changed, (std::vector<Rect>{{0, 0, 80, 8}}));
    }

    void anotherSessionNumberTakesNothing()
    {
        Receiver receiver;
        receiver.reader->push(2, wholeFrame(headOf(32, 32)));
        QTRY_VERIFY(receiver.readies > 0);
        auto wrong = receiver.reader->take(1, receiver.shown);
        QVERIFY(wrong.outcomes.empty() && wrong.changed.empty());
        QCOMPARE(receiver.shown.width, 0);
        auto right = receiver.reader->take(2, receiver.shown);
        QCOMPARE(right.outcomes.size(), std::size_t(1));
    }

    void aScreenThatKeepsChangingSizeIsStopped()
    {
        Receiver receiver(3);
        receiver.reader->push(1, wholeFrame(headOf(32, 32)));
        for (int i = 1; i <= 4; ++i)
            receiver.reader->push(1, wholeFrame(headOf(32 + 8 * i, 32)));
        receiver.reader->push(1, wholeFrame(headOf(32, 32))); // no longer decoded
        auto taken = receiver.waitAndTake(1, 5);
        QCOMPARE(taken.outcomes.size(), std::size_t(5));
        QVERIFY(taken.outcomes[3].blocksDrawn.ok());
        QVERIFY(taken.outcomes[4].sizeStorm);
        QCOMPARE(taken.outcomes[4].blocksDrawn.error().message,
            std::string("The screen changes its size more often than a server's does"));
        QTest::qWait(50);
        QVERIFY(receiver.reader->take(1, receiver.shown).outcomes.empty());
        // A new session starts afresh.
        receiver.reader->push(2, wholeFrame(headOf(48, 32)));
        QVERIFY(receiver.waitAndTake(2, 1).outcomes[0].blocksDrawn.ok());
    }

    void stillsAreShrunkTowardsTheAskedWidth()
    {
        Receiver receiver;
        receiver.reader->askSnapshot(1, 500, 7); // nothing decoded yet
        receiver.reader->push(1, wholeFrame(headOf(1024, 64)));
        receiver.reader->askSnapshot(1, 500, 8);
        receiver.reader->askSnapshot(1, 2000, 9);
        ScreenReader::Taken all;
        const auto collect = [&] {
            for (auto& s : receiver.reader->take(1, receiver.shown).stills)
                all.stills.push_back(std::move(s));
            return all.stills.size();
        };
        QTRY_COMPARE(collect(), std::size_t(3));
        QCOMPARE(all.stills[0].id, std::uint64_t(7));
        QVERIFY(all.stills[0].packed.isEmpty());
        const auto small = zorv::core::packedLayout(all.stills[1].packed);
        QVERIFY(small && small->whole);
        QCOMPARE(small->width, 640);
        QCOMPARE(small->height, 40);
        QCOMPARE(zorv::core::packedLayout(all.stills[2].packed)->width, 1024);
    }

    void nothingComesAfterDropOrStop()
    {
        Receiver receiver;
        receiver.reader->push(1, wholeFrame(headOf(256, 256)));
        receiver.reader->drop(1);
        receiver.reader->push(1, wholeFrame(headOf(32, 32)));
        QTest::qWait(100);
        QVERIFY(receiver.reader->take(1, receiver.shown).outcomes.empty());
        receiver.reader->stop();
        receiver.readies = 0;
        receiver.reader->push(2, wholeFrame(headOf(32, 32)));
        QTest::qWait(100);
        QCOMPARE(receiver.readies, 0);
    }
};

QTEST_GUILESS_MAIN(ScreenReaderTest)
#include "tst_screen_reader.moc"
