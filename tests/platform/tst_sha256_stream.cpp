// The system's SHA-256 over pieces: known answers, any cut of the input, a digest in the
// middle that changes nothing, and a reset.
#include "platform/sha256_stream.h"

#include <QtTest/QTest>

using zorv::platform::Sha256Stream;

class TestSha256Stream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void knownAnswers_data();
    void knownAnswers();
    void piecesAndResets();
};

void TestSha256Stream::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                 << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void TestSha256Stream::knownAnswers()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    Sha256Stream stream;
    QVERIFY(stream.add(input));
    QCOMPARE(stream.digest().toHex(), digest);
}

void TestSha256Stream::piecesAndResets()
{
    const QByteArray input(1000000, 'a');
    const QByteArray whole("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    Sha256Stream stream;
    QVERIFY(stream.add("junk"));
    stream.reset();
    for (qsizetype at = 0, piece = 1; at < input.size(); at += piece, piece = piece * 3 % 65521 + 1) {
        QVERIFY(stream.add(QByteArrayView(input.constData() + at, std::min(piece, input.size() - at))));
        if (at < 100)
            QCOMPARE(stream.digest().size(), 32); // a look in the middle leaves the stream as it was
    }
    QCOMPARE(stream.digest().toHex(), whole);
    QCOMPARE(stream.digest().toHex(), whole);
}

QTEST_GUILESS_MAIN(TestSha256Stream)
#include "tst_sha256_stream.moc"
