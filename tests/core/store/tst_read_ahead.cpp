#include "core/store/read_ahead.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using zorv::core::ReadAhead;

namespace {

constexpr qint64 chunk = 262144;

QByteArray pattern(qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// What the test sees of a device that the reading thread owns and deletes.
struct Probe {
    QSemaphore entered; // one per read begun
    QSemaphore gate;    // one per read let through while `held`
    std::atomic<bool> held{false};
    std::atomic<bool> deleted{false};
    std::atomic<bool> deletedOnMainThread{false};
    // Bytes the consumer has taken and the device has given, to check the read-ahead bound.
    std::atomic<qint64> consumed{0};
    std::atomic<qint64> given{0};
    std::atomic<qint64> mostHeld{0};

    ~Probe() { gate.release(1000); }
};

// An in-memory device whose reads the test can hold, to catch the reading thread mid-read.
class HeldDevice : public QIODevice {
public:
    HeldDevice(QByteArray bytes, std::shared_ptr<Probe> probe, bool sequential = false, qint64 length = -2)
        : bytes(std::move(bytes)), probe(std::move(probe)), sequential(sequential), length(length)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~HeldDevice() override
    {
        probe->deletedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        probe->deleted = true;
    }
    bool isSequential() const override { return sequential; }
    qint64 size() const override { return length == -2 ? bytes.size() : length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        probe->entered.release();
        if (probe->held)
            probe->gate.acquire();
        const qint64 count = std::min(maxSize, qint64(bytes.size()) - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, bytes.constData() + pos(), size_t(count));
        const qint64 nowHeld = (probe->given += count) - probe->consumed;
        probe->mostHeld = std::max(probe->mostHeld.load(), nowHeld);
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes;
    std::shared_ptr<Probe> probe;
    bool sequential;
    qint64 length;
};

// Takes `count` bytes more as soon as they come, without turning the event loop: a consumer
// as quick as can be, which the hashing cannot keep up with.
bool takeUpTo(QIODevice& device, QByteArray& into, qint64 count)
{
    const qint64 had = into.size();
    const qint64 until = had + count;
    // Its memory is touched before the race, so that the consumer is as quick as copying.
    into.resize(until);
    std::memset(into.data() + had, 0, size_t(count));
    into.truncate(had);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    const QDeadlineTimer deadline(30000);
    while (into.size() < until && !deadline.hasExpired()) {
        const qint64 got = device.read(buffer.data(), std::min<qint64>(buffer.size(), until - into.size()));
        if (got < 0)
            return false;
        into.append(buffer.constData(), got);
    }
    return into.size() == until;
}

// Waits for the answer of ReadAhead::open.
struct Opened {
    QObject context;
    bool answered = false;
    std::unique_ptr<ReadAhead> reader;
    zorv::base::Error error;

    void open(ReadAhead::Opener opener, qint64 ahead)
    {
        ReadAhead::open(
            std::move(opener), &context,
            [this](zorv::base::Result<std::unique_ptr<ReadAhead>> result) {
                answered = true;
                if (result.ok())
                    reader = std::move(result).value();
                else
                    error = result.takeError();
            },
            ahead);
    }
};

// Reads what is there now; the sizes of the reads that gave something are noted.
qint64 drain(QIODevice& device, QByteArray& into, QList<qint64>* sizes = nullptr, qint64 most = 1 << 24)
{
    QByteArray buffer(most, Qt::Uninitialized);
    qint64 got;
    while ((got = device.read(buffer.data(), most)) > 0) {
        into.append(buffer.constData(), got);
        if (sizes)
            sizes->append(got);
    }
    return got;
}

} // namespace

class ReadAheadTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;

    QString fileOf(const QByteArray& bytes, const QString& name = QStringLiteral("image.iso"))
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write the test file");
        return path;
    }

private Q_SLOTS:
    void readsAFileInWholeChunks_data()
    {
        QTest::addColumn<qint64>("ahead");
        QTest::newRow("as asked") << chunk;
        QTest::newRow("too little asked") << qint64(1000);
    }

    void readsAFileInWholeChunks()
    {
        QFETCH(qint64, ahead);
        const QByteArray bytes = pattern(1000000);
        Opened opened;
        opened.open(ReadAhead::unchangedFileAt(fileOf(bytes)), ahead);
        QVERIFY(!opened.answered);
        QTRY_VERIFY(opened.answered);
        QVERIFY(opened.reader);
        ReadAhead& reader = *opened.reader;
        QCOMPARE(reader.size(), 1000000);
        QVERIFY(!reader.isSequential());

        // One chunk fits in the least read-ahead: every read gives exactly one.
        QByteArray got;
        QList<qint64> sizes;
        connect(&reader, &QIODevice::readyRead, this, [&] { drain(reader, got, &sizes); });
        drain(reader, got, &sizes);
        QTRY_COMPARE(got.size(), bytes.size());
        QCOMPARE(sizes, (QList<qint64>{chunk, chunk, chunk, 213568}));
        QVERIFY(got == bytes);
        QCOMPARE(reader.read(1), QByteArray());
        QVERIFY(reader.atEnd());
        QCOMPARE(reader.problem(), QString());
    }

    void neverHoldsMoreThanAsked()
    {
        const QByteArray bytes = pattern(3000000);
        auto probe = std::make_shared<Probe>();
        const qint64 ahead = 600000;
        auto reader = ReadAhead::over(std::make_unique<HeldDevice>(bytes, probe), ahead);
        QVERIFY(reader);
        // A consumer that takes odd amounts leaves part chunks waiting.
        QByteArray got;
        const auto take = [&] {
            for (;;) {
                // Counted as taken before the read, so the device never sees more held
                // than there is.
                probe->consumed = got.size() + 100001;
                const QByteArray part = reader->read(100001);
                got += part;
                probe->consumed = got.size();
                if (part.isEmpty())
                    return;
            }
        };
        connect(reader.get(), &QIODevice::readyRead, this, take);
        take();
        QTRY_COMPARE(got.size(), bytes.size());
        QVERIFY(got == bytes);
        QVERIFY2(probe->mostHeld <= ahead, QByteArray::number(probe->mostHeld.load()));
    }

    void anEmptyFileIsFinishedAtOnce()
    {
        Opened opened;
        opened.open(ReadAhead::unchangedFileAt(fileOf({}, QStringLiteral("empty"))), 4194304);
        QTRY_VERIFY(opened.answered);
        QVERIFY(opened.reader);
        QCOMPARE(opened.reader->size(), 0);
        char byte;
        QCOMPARE(opened.reader->read(&byte, 1), 0);
        QVERIFY(opened.reader->atEnd());
    }

    void openRefusesWhatCannotBeReadAtAPlace_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no opener") << 0 << "Nothing to read.";
        QTest::newRow("missing file") << 1 << "No such file or directory";
        QTest::newRow("sequential") << 2 << "It is no file that is read at a place.";
        QTest::newRow("unknown length") << 3 << "Its length is not known.";
    }

    void openRefusesWhatCannotBeReadAtAPlace()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        auto probe = std::make_shared<Probe>();
        ReadAhead::Opener opener;
        if (kind == 1)
            opener = ReadAhead::unchangedFileAt(folder.filePath(QStringLiteral("nowhere")));
        else if (kind > 1)
            opener = [probe, kind]() -> zorv::base::Result<ReadAhead::Device> {
                return ReadAhead::Device(new HeldDevice(QByteArray(10, 'x'), probe, kind == 2, kind == 3 ? -1 : -2));
            };
        Opened opened;
        opened.open(std::move(opener), chunk);
        QTRY_VERIFY(opened.answered);
        QVERIFY(!opened.reader);
        QCOMPARE(opened.error.codeText(), QStringLiteral("unreadable"));
        QCOMPARE(opened.error.messageText(), message);
        if (kind > 1)
            QVERIFY(probe->deleted);
    }

    void seekingBackDropsWhatWasReadAndTheReadUnderWay()
    {
        const QByteArray bytes = pattern(1000000);
        auto probe = std::make_shared<Probe>();
        probe->held = true;
        probe->gate.release(2);
        auto reader = ReadAhead::over(std::make_unique<HeldDevice>(bytes, probe), chunk);
        QVERIFY(reader);

        QByteArray got;
        QTRY_VERIFY((drain(*reader, got), got.size() == 2 * chunk));
        // The third read has begun and is held; the consumer goes back to the start.
        QTRY_COMPARE(probe->entered.available(), 3);
        QVERIFY(reader->seek(0));
        QCOMPARE(reader->pos(), 0);
        probe->gate.release(100);

        QByteArray again;
        QTRY_VERIFY((drain(*reader, again), again.size() == bytes.size()));
        QVERIFY(again == bytes);
    }

    // The hashing runs behind the reading, many pieces back while the consumer is quick: a
    // seek then begins the run anew from the place, and the digest covers exactly the bytes
    // from there, none of those the hashing still held from before.
    void theDigestFollowsASeekWhileHashingIsBehind_data()
    {
        QTest::addColumn<qint64>("readFirst");
        QTest::addColumn<qint64>("seekTo");
        const qint64 all = 24 << 20;
        QTest::newRow("back to the start") << qint64(20 << 20) << qint64(0);
        QTest::newRow("back to an odd place") << qint64(20 << 20) << qint64(1000001);
        QTest::newRow("forward") << qint64(3 << 20) << qint64((16 << 20) + 7);
        QTest::newRow("to the end") << qint64(20 << 20) << all;
        QTest::newRow("from the start again after all was read") << all << qint64(0);
    }

    void theDigestFollowsASeekWhileHashingIsBehind()
    {
        QFETCH(qint64, readFirst);
        QFETCH(qint64, seekTo);
        static const QByteArray bytes = pattern(24 << 20);
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        auto reader = ReadAhead::over(std::move(buffer), 8 << 20);
        QVERIFY(reader);
        QVERIFY(reader->hashesFrom(0));

        QByteArray got;
        QVERIFY(takeUpTo(*reader, got, readFirst));
        QVERIFY(reader->seek(seekTo));
        QVERIFY(!reader->hashesFrom(0) || seekTo == 0);
        QCOMPARE(reader->digestFrom(0), QByteArray());

        QByteArray again;
        QVERIFY(takeUpTo(*reader, again, bytes.size() - seekTo));
        QVERIFY(reader->hashesFrom(seekTo));
        QCOMPARE(reader->digestFrom(seekTo).toHex(),
                 QCryptographicHash::hash(bytes.mid(seekTo), QCryptographicHash::Sha256).toHex());
        if (seekTo != 0)
            QCOMPARE(reader->digestFrom(0), QByteArray());
    }

    void seeksAtAndPastTheEnd()
    {
        const QByteArray bytes = pattern(1000);
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        buffer->seek(100);
        auto reader = ReadAhead::over(std::move(buffer), chunk);
        QVERIFY(reader);
        QCOMPARE(reader->pos(), 100);
        QByteArray got;
        QTRY_VERIFY((drain(*reader, got), got.size() == 900));
        QVERIFY(got == bytes.mid(100));

        QVERIFY(!reader->seek(1001));
        QVERIFY(!reader->seek(-1));
        QVERIFY(reader->seek(500));
        QVERIFY(reader->seek(1000));
        char byte;
        QCOMPARE(reader->read(&byte, 1), 0);
        QVERIFY(reader->atEnd());

        QVERIFY(reader->seek(10));
        got.clear();
        QTRY_VERIFY((drain(*reader, got), got.size() == 990));
        QVERIFY(got == bytes.mid(10));
    }

    void aFileChangedWhileReadFailsTheReading_data()
    {
        QTest::addColumn<bool>("unchanged");
        QTest::addColumn<qint64>("newLength");
        QTest::addColumn<QString>("message");
        QTest::newRow("appended") << true << qint64(1000001) << "It was changed while it was read.";
        QTest::newRow("truncated") << true << qint64(300000) << "It was changed while it was read.";
        QTest::newRow("truncated, plain file")
            << false << qint64(300000) << "It ended before its length: it was changed while it was read.";
    }

    void aFileChangedWhileReadFailsTheReading()
    {
        QFETCH(bool, unchanged);
        QFETCH(qint64, newLength);
        QFETCH(QString, message);
        const QByteArray bytes = pattern(1000000);
        const QString path = fileOf(bytes);
        std::unique_ptr<ReadAhead> reader;
        Opened opened;
        if (unchanged) {
            opened.open(ReadAhead::unchangedFileAt(path), chunk);
            QTRY_VERIFY(opened.answered);
            reader = std::move(opened.reader);
        } else {
            auto file = std::make_unique<QFile>(path);
            QVERIFY(file->open(QIODevice::ReadOnly));
            reader = ReadAhead::over(std::move(file), chunk);
        }
        QVERIFY(reader);

        // Taking a little of the first chunk leaves no room for the second: the file is
        // changed before the second is read.
        QByteArray got;
        const auto takeALittle = [&] {
            if (got.isEmpty())
                got = reader->read(100);
            return got.size() == 100;
        };
        QTRY_VERIFY(takeALittle());
        QFile change(path);
        QVERIFY(change.resize(newLength));

        qint64 last = 0;
        QTRY_VERIFY((last = drain(*reader, got)) < 0);
        QCOMPARE(reader->errorString(), message);
        QCOMPARE(reader->problem(), message);
        QVERIFY(got == bytes.left(got.size()));
        QVERIFY(got.size() >= chunk);
        QCOMPARE(reader->read(1), QByteArray());
    }

    void overRefusesAndDeletesAnUnfitDevice_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("has a parent") << 0;
        QTest::newRow("closed") << 1;
        QTest::newRow("write only") << 2;
        QTest::newRow("sequential") << 3;
    }

    void overRefusesAndDeletesAnUnfitDevice()
    {
        QFETCH(int, kind);
        QObject parent;
        auto probe = std::make_shared<Probe>();
        std::unique_ptr<QIODevice> device;
        if (kind == 3) {
            device = std::make_unique<HeldDevice>(QByteArray(10, 'x'), probe, true);
        } else {
            auto buffer = std::make_unique<QBuffer>(kind == 0 ? &parent : nullptr);
            if (kind == 0)
                buffer->open(QIODevice::ReadOnly);
            if (kind == 2)
                buffer->open(QIODevice::WriteOnly);
            device = std::move(buffer);
        }
        QPointer<QIODevice> watched(device.get());
        QVERIFY(!ReadAhead::over(std::move(device), chunk));
        QVERIFY(watched.isNull());
        QVERIFY(parent.children().isEmpty());
    }

    void destroyingTheReaderDuringAReadEndsTheThreadAfterIt()
    {
        auto probe = std::make_shared<Probe>();
        probe->held = true;
        auto reader = ReadAhead::over(std::make_unique<HeldDevice>(pattern(1000000), probe), chunk);
        QVERIFY(reader);
        char byte;
        QCOMPARE(reader->read(&byte, 1), 0); // the consumer waits: the read would notify it
        QTRY_COMPARE(probe->entered.available(), 1);
        reader.reset();
        probe->gate.release();
        QTRY_VERIFY(probe->deleted);
        QVERIFY(!probe->deletedOnMainThread);
        QCOMPARE(probe->entered.available(), 1);
        QCoreApplication::processEvents();
    }

    // The device is let go of only once the hashing thread has ended too.
    void destroyingTheReaderWhileHashingIsBehindEndsBothThreads()
    {
        auto probe = std::make_shared<Probe>();
        const qint64 length = 48 << 20;
        auto reader = ReadAhead::over(std::make_unique<HeldDevice>(pattern(length), probe), length);
        QVERIFY(reader);
        QTRY_VERIFY(probe->given > length / 2);
        reader.reset();
        QTRY_VERIFY(probe->deleted);
        QVERIFY(!probe->deletedOnMainThread);
        QCoreApplication::processEvents();
    }

    void aContextGoneBeforeTheAnswerGetsNoneAndTheThreadEnds()
    {
        auto probe = std::make_shared<Probe>();
        bool answered = false;
        {
            QObject context;
            ReadAhead::open(
                [probe]() -> zorv::base::Result<ReadAhead::Device> {
                    return ReadAhead::Device(new HeldDevice(pattern(1000), probe));
                },
                &context, [&](auto) { answered = true; }, chunk);
        }
        // The device is deleted only after the answer was turned away on the main thread.
        QTRY_VERIFY(probe->deleted);
        QVERIFY(!probe->deletedOnMainThread);
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(ReadAheadTest)
#include "tst_read_ahead.moc"
