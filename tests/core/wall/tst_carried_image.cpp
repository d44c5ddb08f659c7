// The upload body that hashes what goes through it.
#include "core/store/read_ahead.h"
#include "core/wall/carried_image.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using zorv::core::CarriedImage;
using zorv::core::ReadAhead;

namespace {

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int at = 0; at < size; ++at)
        bytes[at] = char((at * 7 + at / 251) & 0xff);
    return bytes;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::unique_ptr<QBuffer> bufferOf(const QByteArray& bytes, qint64 at = 0)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    buffer->seek(at);
    return buffer;
}

// Reads in pieces of `piece` bytes until the end, a failure or `most` bytes, waiting for
// readyRead when the source has nothing yet.
QByteArray readAll(QIODevice& device, qint64 piece, qint64 most = -1)
{
    QByteArray got;
    while (most < 0 || got.size() < most) {
        QSignalSpy ready(&device, &QIODevice::readyRead);
        QByteArray part(most < 0 ? piece : std::min(piece, most - got.size()), Qt::Uninitialized);
        const qint64 n = device.read(part.data(), part.size());
        if (n < 0 || (n == 0 && device.atEnd()))
            break;
        if (n == 0 && !ready.wait(5000))
            break;
        got += part.left(n);
    }
    return got;
}

// A file of known length whose reads fail after `good` bytes.
class FailingDevice : public QIODevice {
public:
    FailingDevice(qint64 length, qint64 good) : length(length), good(good) { open(ReadOnly | Unbuffered); }
    qint64 size() const override { return length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, good - pos());
        if (n <= 0) {
            setErrorString(QStringLiteral("The disk went away."));
            return -1;
        }
        std::fill_n(data, n, 'x');
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 length;
    qint64 good;
};

} // namespace

class TestCarriedImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hashesWhatWentThroughFromTheStart_data();
    void hashesWhatWentThroughFromTheStart();
    void rewindsOnlyToTheStartAndForgetsThePartRead();
    void aReadAheadHashesWhatItHandsOut_data();
    void aReadAheadHashesWhatItHandsOut();
    void takesNothingWritten();
    void aFailingSourceSaysWhy();
    void aFailingReadAheadSaysWhy();
};

void TestCarriedImage::hashesWhatWentThroughFromTheStart_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("piece");
    QTest::newRow("from 0") << 100000 << 0 << 4096;
    QTest::newRow("from 100") << 100000 << 100 << 777;
    QTest::newRow("one byte") << 1 << 0 << 10;
    QTest::newRow("in one read") << 5000 << 0 << 5000;
}

void TestCarriedImage::hashesWhatWentThroughFromTheStart()
{
    QFETCH(int, length);
    QFETCH(int, at);
    QFETCH(int, piece);
    const QByteArray bytes = pattern(length);
    CarriedImage image(bufferOf(bytes, at));
    QVERIFY(image.isOpen() && image.isReadable() && !image.isWritable());
    QVERIFY(!image.isSequential());
    QCOMPARE(image.size(), qint64(length - at));
    QCOMPARE(readAll(image, piece), bytes.mid(at));
    QCOMPARE(image.digest(), sha256(bytes.mid(at)));
    QCOMPARE(image.problem(), QString());
}

void TestCarriedImage::rewindsOnlyToTheStartAndForgetsThePartRead()
{
    const QByteArray bytes = pattern(10000);
    CarriedImage image(bufferOf(bytes, 100));
    QCOMPARE(readAll(image, 512).size(), 9900);
    QVERIFY(!image.seek(5));
    QCOMPARE(image.pos(), qint64(9900));
    QCOMPARE(image.digest(), sha256(bytes.mid(100)));

    QVERIFY(image.seek(0));
    QCOMPARE(image.digest(), QString());
    QCOMPARE(readAll(image, 512, 3000), bytes.mid(100, 3000));
    QCOMPARE(image.digest(), QString());
    QCOMPARE(readAll(image, 512), bytes.mid(3100));
    QCOMPARE(image.digest(), sha256(bytes.mid(100)));
}

// The read-ahead hashes on its own thread; the digest still covers exactly what went
// through, from where the image began, whatever was read or rewound before.
void TestCarriedImage::aReadAheadHashesWhatItHandsOut_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("readBefore");
    QTest::newRow("from 0") << 0 << 0;
    QTest::newRow("from 1000") << 1000 << 0;
    QTest::newRow("read into before") << 0 << 70000;
}

void TestCarriedImage::aReadAheadHashesWhatItHandsOut()
{
    QFETCH(int, at);
    QFETCH(int, readBefore);
    const QByteArray bytes = pattern(700000);
    auto reader = ReadAhead::over(bufferOf(bytes, at), 262144);
    QVERIFY(reader);
    QCOMPARE(readAll(*reader, 4096, readBefore).size(), readBefore);
    const int start = at + readBefore;
    CarriedImage image(std::move(reader));
    QCOMPARE(readAll(image, 16384, 300000), bytes.mid(start, 300000));
    QCOMPARE(image.digest(), QString());
    QCOMPARE(readAll(image, 16384), bytes.mid(start + 300000));
    QCOMPARE(image.digest(), sha256(bytes.mid(start)));

    QVERIFY(image.seek(0));
    QCOMPARE(image.digest(), QString());
    QCOMPARE(readAll(image, 65536, 500000), bytes.mid(start, 500000));
    QCOMPARE(image.digest(), QString());
    QCOMPARE(readAll(image, 65536), bytes.mid(start + 500000));
    QCOMPARE(image.digest(), sha256(bytes.mid(start)));
}

void TestCarriedImage::takesNothingWritten()
{
    CarriedImage image(bufferOf(pattern(10)));
    QCOMPARE(image.write("abc"), qint64(-1));
}

void TestCarriedImage::aFailingSourceSaysWhy()
{
    CarriedImage image(std::make_unique<FailingDevice>(1000, 600));
    QCOMPARE(image.read(1000).size(), 600);
    QCOMPARE(image.read(1000), QByteArray());
    QCOMPARE(image.problem(), QStringLiteral("The disk went away."));
    QCOMPARE(image.errorString(), QStringLiteral("The disk went away."));
    QCOMPARE(image.digest(), QString());
}

void TestCarriedImage::aFailingReadAheadSaysWhy()
{
    auto reader = ReadAhead::over(std::make_unique<FailingDevice>(600000, 300000), 262144);
    QVERIFY(reader);
    CarriedImage image(std::move(reader));
    QCOMPARE(image.size(), qint64(600000));
    QCOMPARE(readAll(image, 65536).size(), 300000);
    QCOMPARE(image.problem(), QStringLiteral("The disk went away."));
    QCOMPARE(image.digest(), QString());
}

QTEST_GUILESS_MAIN(TestCarriedImage)
#include "tst_carried_image.moc"
