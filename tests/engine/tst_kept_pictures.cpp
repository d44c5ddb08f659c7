// The buffers a stream's converted pictures are written into: a picture the window let go is
// written again without a fresh mapping, and one still held keeps its pixels while the next
// pictures are written.
#include "engine/decoder.h"
#include "engine/freed_memory.h"
#include "engine/kept_pictures.h"
#include "engine/painted_picture.h"
#include "support/clips.h"

#include <QTest>

#include <sys/resource.h>

#include <deque>
#include <vector>

using namespace zorv::engine;
using zorv::test::h264Clip;
using zorv::test::Unit;

namespace {

long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A picture the program's way: with the engine's setting of the C library, one this large is a
// mapping of its own.
constexpr int boxWidth = 1600, boxHeight = 900;
constexpr long pagesOfAPicture = long(boxWidth) * boxHeight * 4 / 4096;

} // namespace

class TestKeptPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { keepFreedMemory(); }

    // A moving 1080p clip converted picture by picture, as a stream converts it for an enlarged
    // console, while the tile and the stream hold the last few pictures (the one shown, the one
    // waiting to be taken): every picture held keeps its pixels while the next ones are written,
    // and once as many buffers as are held are kept, the pictures after them fault in no fresh
    // pages. Held beyond the buffers kept, a picture takes a fresh one and nothing held is
    // overwritten either.
    void aPictureLetGoIsWrittenAgain_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("noFreshPages");
        QTest::newRow("none held") << 0 << true;
        QTest::newRow("the tile's") << 1 << true;
        QTest::newRow("the tile's and the waiting one") << 2 << true;
        QTest::newRow("three") << 3 << true;
        QTest::newRow("more than are kept") << 6 << false;
    }
    void aPictureLetGoIsWrittenAgain()
    {
        QFETCH(int, held);
        QFETCH(bool, noFreshPages);
        static const QList<Unit> clip = h264Clip("testsrc2=size=1920x1080:rate=30", "high", 14, 30);
        auto decoder = std::move(makeDecoder(0)).value();
        std::vector<FramePtr> frames;
        for (const Unit& unit : clip) {
            const QByteArray bytes = unit.bytes + QByteArray(packetRoom, '\0');
            auto answer = decoder->decode(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size(),
                                          unit.bytes.size(), 0);
            QVERIFY(answer.ok());
            if (answer->frame)
                frames.push_back(std::move(answer->frame));
        }
        QVERIFY(frames.size() >= 12);

        PictureScaler scaler;
        struct Held {
            QImage picture, asWritten;
        };
        std::deque<Held> holding;
        long faults = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const long before = threadFaults();
            QImage picture = scaler.convert(*frames[i], boxWidth, boxHeight);
            const long after = threadFaults();
            QVERIFY(!picture.isNull());
            QCOMPARE(picture.size(), QSize(boxWidth, boxHeight));
            // The scaler's first pictures fill its buffers (and its own tables); the rest find one.
            if (i > static_cast<std::size_t>(held) + 1)
                faults += after - before;
            PictureScaler fresh;
            QCOMPARE(picture, fresh.convert(*frames[i], boxWidth, boxHeight));
            for (const Held& h : holding) {
                QVERIFY2(h.picture.constBits() != picture.constBits(), qPrintable(QString::number(i)));
                QVERIFY2(h.picture == h.asWritten, qPrintable(QString::number(i)));
            }
            if (held > 0) {
                holding.push_back({picture, picture.copy()});
                if (holding.size() > static_cast<std::size_t>(held))
                    holding.pop_front();
            }
        }
        if (noFreshPages)
            QVERIFY2(faults < pagesOfAPicture / 2, qPrintable(QStringLiteral("%1 page faults").arg(faults)));
    }

    // A picture lent keeps its buffer while it is held, whatever comes of the buffers kept: the
    // stream's size changes (the kept ones are given up) or the stream ends (they go with it).
    void aHeldPictureOutlivesItsBuffersBeingGivenUp()
    {
        QImage held;
        {
            KeptPictures kept;
            held = kept.lend({64, 48});
            QVERIFY(!held.isNull());
            held.fill(0xff336699u);
            QImage other = kept.lend({64, 48});
            QVERIFY(other.constBits() != held.constBits());
            other = QImage();
            QCOMPARE(kept.lend({64, 48}).size(), QSize(64, 48));
            QCOMPARE(kept.count(), std::size_t(2));
            const QImage larger = kept.lend({80, 60});
            QCOMPARE(kept.count(), std::size_t(1));
            QCOMPARE(held.pixel(10, 10), 0xff336699u);
        }
        QCOMPARE(held.pixel(63, 47), 0xff336699u);
        QCOMPARE(held.copy().pixel(0, 0), 0xff336699u);
    }
};

QTEST_GUILESS_MAIN(TestKeptPictures)
#include "tst_kept_pictures.moc"
