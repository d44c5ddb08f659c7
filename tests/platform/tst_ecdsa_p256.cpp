// The system's ECDSA P-256 check against the deterministic signatures of RFC 6979 (A.2.5):
// the key's X and Y and the signature's r and s in the order the update feed writes them.
#include "platform/crypto.h"

#include <QtTest/QTest>

namespace {

const QByteArray publicKey = QByteArray::fromHex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
                                                 "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
const QByteArray sampleSignature = QByteArray::fromHex(
    "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
    "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
const QByteArray testSignature = QByteArray::fromHex(
    "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367"
    "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");

bool verifies(const QByteArray& key, const QByteArray& message, const QByteArray& signature)
{
    unsigned char digest[32];
    return zorv::platform::sha256(message, digest)
        && zorv::platform::ecdsaP256Verify(reinterpret_cast<const unsigned char*>(key.constData()), digest,
                                           reinterpret_cast<const unsigned char*>(signature.constData()));
}

QByteArray flipped(QByteArray bytes, int at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

} // namespace

class TestEcdsaP256 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void knownSignaturesVerify()
    {
        QVERIFY(verifies(publicKey, "sample", sampleSignature));
        QVERIFY(verifies(publicKey, "test", testSignature));
    }

    void anythingElseFails()
    {
        QVERIFY(!verifies(publicKey, "sample", testSignature));
        QVERIFY(!verifies(publicKey, "samplE", sampleSignature));
        QVERIFY(!verifies(publicKey, "sample", flipped(sampleSignature, 0)));
        QVERIFY(!verifies(publicKey, "sample", flipped(sampleSignature, 63)));
        // s then r, and a key of Y then X, are not the same.
        QVERIFY(!verifies(publicKey, "sample", sampleSignature.mid(32) + sampleSignature.left(32)));
        QVERIFY(!verifies(publicKey.mid(32) + publicKey.left(32), "sample", sampleSignature));
        // A point off the curve, zeros for r and s.
        QVERIFY(!verifies(flipped(publicKey, 63), "sample", sampleSignature));
        QVERIFY(!verifies(QByteArray(64, 0), "sample", sampleSignature));
        QVERIFY(!verifies(publicKey, "sample", QByteArray(64, 0)));
    }
};

QTEST_GUILESS_MAIN(TestEcdsaP256)
#include "tst_ecdsa_p256.moc"
