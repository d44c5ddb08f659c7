#include "base/wipe.h"
#include "core/secrets/random_bytes.h"
#include "core/secrets/secret_key.h"
#include "platform/crypto.h"

#include <QByteArray>
#include <QObject>
#include <QTest>

#include <memory>
#include <optional>

using zorv::base::WipedBytes;
using zorv::core::randomBytes;
using zorv::core::SecretKey;

namespace {

SecretKey keyFrom(const QByteArray& hex)
{
    SecretKey key;
    const QByteArray raw = QByteArray::fromHex(hex);
    Q_ASSERT(raw.size() == SecretKey::size);
    std::copy(raw.begin(), raw.end(), key.bytes.begin());
    return key;
}

const QByteArray zeroKey(64, '0');
const QByteArray fixedKey =
    "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");

// Blocks zeroed while a watcher is set: their address and whether all bytes read zero.
struct Zeroed {
    const void* block;
    bool allZero;
};
std::vector<Zeroed> zeroed;

void noteZeroed(const void* block, qint64 length)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    zeroed.push_back({block, std::all_of(bytes, bytes + length, [](auto b) { return b == 0; })});
}

bool wasZeroed(const void* block)
{
    return std::any_of(zeroed.begin(), zeroed.end(),
                       [&](const Zeroed& seen) { return seen.block == block && seen.allZero; });
}

} // namespace

class SecretKeyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // AES-256 cases of the GCM test vectors (96-bit nonce, 128-bit tag).
    void matchesTheKnownAnswers_data()
    {
        const QByteArray plain64 =
            "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
            "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
        const QByteArray cipher64 =
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
            "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("associated");
        QTest::addColumn<QByteArray>("sealed");
        QTest::newRow("empty text is the tag alone")
            << zeroKey << QByteArray(24, '0') << QByteArray() << QByteArray()
            << QByteArray("530f8afbc74536b9a963b4f1c4cb738b");
        QTest::newRow("one zero block")
            << zeroKey << QByteArray(24, '0') << QByteArray(32, '0') << QByteArray()
            << QByteArray("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
        QTest::newRow("four blocks") << fixedKey << nonce.toHex() << plain64 << QByteArray()
                                     << cipher64 + "b094dac5d93471bdec1a502270e3cc6c";
        QTest::newRow("partial block and associated data")
            << fixedKey << nonce.toHex() << plain64.first(120)
            << QByteArray("feedfacedeadbeeffeedfacedeadbeefabaddad2")
            << cipher64.first(120) + "76fc6ece0f4e1768cddf8853bb2d551b";
    }

    void matchesTheKnownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, associated);
        QFETCH(QByteArray, sealed);
        const SecretKey secret = keyFrom(key);
        const QByteArray rawNonce = QByteArray::fromHex(nonce);
        const QByteArray rawData = QByteArray::fromHex(associated);

        auto made = secret.seal(rawNonce, QByteArray::fromHex(plain), rawData);
        QVERIFY(made.ok());
        QCOMPARE(made.value().toHex(), sealed);

        auto opened = secret.open(rawNonce, QByteArray::fromHex(sealed), rawData);
        QVERIFY(opened.ok());
        QCOMPARE(opened.value().view().toByteArray().toHex(), plain);
    }

    void openRefusesWhatWasChanged_data()
    {
        QTest::addColumn<int>("cipherByte"); // -1: unchanged
        QTest::addColumn<int>("tagByte");
        QTest::addColumn<bool>("otherNonce");
        QTest::addColumn<bool>("otherData");
        QTest::addColumn<bool>("otherKey");
        QTest::newRow("cipher text") << 3 << -1 << false << false << false;
        QTest::newRow("tag") << -1 << 15 << false << false << false;
        QTest::newRow("nonce") << -1 << -1 << true << false << false;
        QTest::newRow("associated data") << -1 << -1 << false << true << false;
        QTest::newRow("key") << -1 << -1 << false << false << true;
    }

    void openRefusesWhatWasChanged()
    {
        QFETCH(int, cipherByte);
        QFETCH(int, tagByte);
        QFETCH(bool, otherNonce);
        QFETCH(bool, otherData);
        QFETCH(bool, otherKey);
        const SecretKey key = keyFrom(fixedKey);
        const QByteArray data("header");
        QByteArray sealed = key.seal(nonce, "secret text", data).value();
        if (cipherByte >= 0)
            sealed[cipherByte] = char(sealed[cipherByte] ^ 0x01);
        if (tagByte >= 0)
            sealed[11 + tagByte] = char(sealed[11 + tagByte] ^ 0x80);
        QByteArray openNonce = nonce;
        if (otherNonce)
            openNonce[0] = char(openNonce[0] ^ 0x01);
        const SecretKey opener = otherKey ? keyFrom(zeroKey) : key;

        auto opened = opener.open(openNonce, sealed, otherData ? QByteArray("headeR") : data);
        QVERIFY(!opened.ok());
        QCOMPARE(opened.error().code, std::string("devozid:does_not_open"));
        QCOMPARE(opened.error().message, std::string("This does not open with that key."));
    }

    void sizesOutOfBounds_data()
    {
        QTest::addColumn<int>("nonceSize");
        QTest::addColumn<qint64>("textSize");
        QTest::addColumn<qint64>("dataSize");
        QTest::addColumn<QByteArray>("sealCode"); // empty: accepted
        QTest::addColumn<QByteArray>("openCode");
        const qint64 most = SecretKey::mostBytes;
        // open takes textSize bytes of sealed text: the tag is part of it.
        QTest::newRow("short nonce") << 11 << qint64(16) << qint64(0)
                                     << QByteArray("devozid:crypto")
                                     << QByteArray("devozid:does_not_open");
        QTest::newRow("long nonce") << 13 << qint64(16) << qint64(0)
                                    << QByteArray("devozid:crypto")
                                    << QByteArray("devozid:does_not_open");
        QTest::newRow("sealed text shorter than a tag")
            << 12 << qint64(15) << qint64(0) << QByteArray() << QByteArray("devozid:does_not_open");
        QTest::newRow("largest associated data") << 12 << qint64(16) << most << QByteArray()
                                                 << QByteArray();
        QTest::newRow("associated data too large")
            << 12 << qint64(16) << most + 1 << QByteArray("devozid:crypto")
            << QByteArray("devozid:does_not_open");
        QTest::newRow("largest text") << 12 << most + 16 << qint64(0) << QByteArray()
                                      << QByteArray();
        QTest::newRow("text too large")
            << 12 << most + 17 << qint64(0) << QByteArray("devozid:crypto")
            << QByteArray("devozid:does_not_open");
    }

    void sizesOutOfBounds()
    {
        QFETCH(int, nonceSize);
        QFETCH(qint64, textSize);
        QFETCH(qint64, dataSize);
        QFETCH(QByteArray, sealCode);
        QFETCH(QByteArray, openCode);
        const SecretKey key = keyFrom(fixedKey);
        const QByteArray data(dataSize, 'd');
        const QByteArray sealNonce(nonceSize, 'n');

        // Seal the plain text that would make a sealed text of textSize bytes.
        const QByteArray plain(qMax<qint64>(textSize - 16, 0), 'p');
        auto sealed = key.seal(sealNonce, plain, data);
        QCOMPARE(QByteArray(sealed.ok() ? "" : sealed.error().code.c_str()), sealCode);

        QByteArray toOpen = sealed.ok() ? sealed.value() : QByteArray(textSize, 's');
        toOpen.truncate(textSize);
        auto opened = key.open(sealNonce, toOpen, data);
        QCOMPARE(QByteArray(opened.ok() ? "" : opened.error().code.c_str()), openCode);
        if (opened.ok())
            QVERIFY(opened.value().view() == plain);
        if (!sealed.ok())
            QCOMPARE(sealed.error().message, std::string("The system could not do the encryption."));
    }

    void movingZeroesTheSourceAndCopyingKeepsIt()
    {
        SecretKey source = keyFrom(fixedKey);
        SecretKey copy = source;
        QCOMPARE(source.view().toByteArray().toHex(), fixedKey);
        QCOMPARE(copy.view().toByteArray().toHex(), fixedKey);

        SecretKey moved = std::move(source);
        QCOMPARE(moved.view().toByteArray().toHex(), fixedKey);
        QCOMPARE(source.view().toByteArray(), QByteArray(32, '\0'));

        SecretKey assigned;
        assigned = std::move(copy);
        QCOMPARE(assigned.view().toByteArray().toHex(), fixedKey);
        QCOMPARE(copy.view().toByteArray(), QByteArray(32, '\0'));

        SecretKey& same = assigned;
        assigned = std::move(same);
        QCOMPARE(assigned.view().toByteArray().toHex(), fixedKey);
        QCOMPARE(SecretKey().view().toByteArray(), QByteArray(32, '\0'));
    }

    void keysAreZeroedWhereverTheyEnd()
    {
        zeroed.clear();
        zorv::base::setWipeWatcher(&noteZeroed);
        const void* onStack = nullptr;
        const void* shared = nullptr;
        const void* inOptional = nullptr;
        {
            SecretKey key = keyFrom(fixedKey);
            onStack = key.bytes.data();
        }
        {
            auto pointer = std::make_shared<SecretKey>(keyFrom(fixedKey));
            shared = pointer->bytes.data();
        }
        {
            std::optional<SecretKey> maybe(keyFrom(fixedKey));
            inOptional = maybe->bytes.data();
            maybe.reset();
        }
        zorv::base::setWipeWatcher(nullptr);
        QVERIFY(wasZeroed(onStack));
        QVERIFY(wasZeroed(shared));
        QVERIFY(wasZeroed(inOptional));
    }

    void openZeroesTheTextItRefuses()
    {
        const SecretKey key = keyFrom(fixedKey);
        QByteArray sealed = key.seal(nonce, "plain text", {}).value();
        sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 1);
        zeroed.clear();
        zorv::base::setWipeWatcher(&noteZeroed);
        QVERIFY(!key.open(nonce, sealed, {}).ok());
        zorv::base::setWipeWatcher(nullptr);
        QCOMPARE(zeroed.size(), size_t(1));
        QVERIFY(zeroed[0].allZero);
    }

    void randomBytesLimits()
    {
        char untouched[4] = {1, 2, 3, 4};
        QVERIFY(randomBytes(untouched, 0).ok());
        QVERIFY(randomBytes(nullptr, 0).ok());
        QCOMPARE(QByteArrayView(untouched, 4), QByteArray("\x01\x02\x03\x04"));

        QByteArray tooMany(SecretKey::mostBytes + 1, '\0');
        auto refused = randomBytes(tooMany.data(), tooMany.size());
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error().code, std::string("devozid:crypto"));
        QCOMPARE(refused.error().message, std::string("The system could not do the encryption."));
        QVERIFY(!randomBytes(untouched, -1).ok());

        SecretKey first;
        SecretKey second;
        QVERIFY(randomBytes(first.bytes.data(), SecretKey::size).ok());
        QVERIFY(randomBytes(second.bytes.data(), SecretKey::size).ok());
        QVERIFY(first.view() != second.view());
        QVERIFY(first.view() != SecretKey().view());
        QVERIFY(randomBytes(tooMany.data(), SecretKey::mostBytes).ok());
    }

    void sha256KnownAnswers()
    {
        unsigned char digest[32];
        QVERIFY(zorv::platform::sha256("abc", digest));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(digest), 32).toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QVERIFY(zorv::platform::sha256(QByteArrayView(), digest));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(digest), 32).toHex(),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }
};

QTEST_GUILESS_MAIN(SecretKeyTest)
#include "tst_secret_key.moc"
