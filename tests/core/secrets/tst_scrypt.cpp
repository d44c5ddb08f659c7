// scrypt against RFC 7914's vectors and OpenSSL's own EVP_PBE_scrypt, its cost checks, the
// memory it takes and gives back zeroed, and stopping.
#include "core/secrets/scrypt.h"

#include <QByteArray>
#include <QObject>
#include <QTest>

#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace zorv::core;

namespace {

// Hands out heap blocks and notes what it was given back: the size and whether every byte
// was zero by then.
class WatchedMemory final : public scrypt::Memory {
public:
    bool refuse = false;
    std::uint64_t asked = 0;
    int given = 0;
    int returned = 0;
    bool returnedZero = true;
    std::function<void()> onAllocate;

    void* allocate(std::uint64_t size) override
    {
        asked = size;
        if (refuse)
            return nullptr;
        ++given;
        if (onAllocate)
            onAllocate();
        return ::operator new(size);
    }
    void free(void* block, std::uint64_t size) override
    {
        ++returned;
        const auto* bytes = static_cast<const unsigned char*>(block);
        for (std::uint64_t i = 0; i < size; ++i)
            returnedZero = returnedZero && bytes[i] == 0;
        ::operator delete(block);
    }
};

QByteArray openssl(const QByteArray& password, const QByteArray& salt, const scrypt::Cost& cost, int length)
{
    QByteArray out(length, 0);
    const int ok = EVP_PBE_scrypt(password.constData(), password.size(),
                                  reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(), cost.n,
                                  cost.r, cost.p, 1ull << 31, reinterpret_cast<unsigned char*>(out.data()), length);
    return ok == 1 ? out : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(scrypt::Cost)

class ScryptTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void givesTheStandardsAnswers_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<scrypt::Cost>("cost");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray() << scrypt::Cost{16, 1, 1}
                               << QByteArray("77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
                                             "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
        QTest::newRow("NaCl") << QByteArray("password") << QByteArray("NaCl") << scrypt::Cost{1024, 8, 16}
                              << QByteArray("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
                                            "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
        QTest::newRow("SodiumChloride") << QByteArray("pleaseletmein") << QByteArray("SodiumChloride")
                                        << scrypt::Cost{16384, 8, 1}
                                        << QByteArray("7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
                                                      "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887");
    }
    void givesTheStandardsAnswers()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(scrypt::Cost, cost);
        QFETCH(QByteArray, expected);
        QByteArray out(64, 0);
        WatchedMemory memory;
        const auto done = scrypt::derive(password, salt, cost, std::span(out.data(), 64), {}, memory);
        QVERIFY(done.ok());
        QCOMPARE(out.toHex(), expected);
        QCOMPARE(memory.asked, scrypt::blockSize(cost));
        QCOMPARE(memory.returned, 1);
        QVERIFY(memory.returnedZero);
    }

    // The program's own cost and odd ones agree with OpenSSL's scrypt byte for byte.
    void agreesWithOpenSsl_data()
    {
        QTest::addColumn<scrypt::Cost>("cost");
        QTest::addColumn<int>("length");
        QTest::newRow("program") << scrypt::Cost{} << 32;
        QTest::newRow("r3 p2") << scrypt::Cost{256, 3, 2} << 17;
        QTest::newRow("r1 most") << scrypt::Cost{32768, 1, 1} << 1;
    }
    void agreesWithOpenSsl()
    {
        QFETCH(scrypt::Cost, cost);
        QFETCH(int, length);
        const QByteArray password = QByteArray::fromHex("00ff7a") + "pass\xc3\xa9word";
        const QByteArray salt = QByteArray::fromHex("0123456789abcdeffedcba9876543210");
        QByteArray out(length, 0);
        QVERIFY(scrypt::derive(password, salt, cost, std::span(out.data(), length), {}, scrypt::systemMemory()).ok());
        QCOMPARE(out.toHex(), openssl(password, salt, cost, length).toHex());
    }

    void refusesWhatIsNoCost_data()
    {
        QTest::addColumn<scrypt::Cost>("cost");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("passwordBytes");
        QTest::addColumn<int>("saltBytes");
        QTest::addColumn<bool>("taken");
        QTest::newRow("n 1") << scrypt::Cost{1, 8, 1} << 32 << 1 << 1 << false;
        QTest::newRow("n 3") << scrypt::Cost{3, 8, 1} << 32 << 1 << 1 << false;
        QTest::newRow("r 0") << scrypt::Cost{16, 0, 1} << 32 << 1 << 1 << false;
        QTest::newRow("p 0") << scrypt::Cost{16, 1, 0} << 32 << 1 << 1 << false;
        QTest::newRow("r1 below 2^16") << scrypt::Cost{32768, 1, 1} << 32 << 1 << 1 << true;
        QTest::newRow("r1 at 2^16") << scrypt::Cost{65536, 1, 1} << 32 << 1 << 1 << false;
        QTest::newRow("256 MiB") << scrypt::Cost{262144, 8, 1} << 32 << 1 << 1 << true;
        QTest::newRow("past 512 MiB") << scrypt::Cost{524288, 8, 1} << 32 << 1 << 1 << false;
        QTest::newRow("RFC's fourth") << scrypt::Cost{1048576, 8, 1} << 64 << 1 << 1 << false;
        QTest::newRow("p past the bound") << scrypt::Cost{16, 8, 524289} << 32 << 1 << 1 << false;
        QTest::newRow("64 out") << scrypt::Cost{16, 1, 1} << 64 << 1 << 1 << true;
        QTest::newRow("0 out") << scrypt::Cost{16, 1, 1} << 0 << 1 << 1 << false;
        QTest::newRow("65 out") << scrypt::Cost{16, 1, 1} << 65 << 1 << 1 << false;
        QTest::newRow("longest texts") << scrypt::Cost{16, 1, 1} << 32 << 65536 << 65536 << true;
        QTest::newRow("password past") << scrypt::Cost{16, 1, 1} << 32 << 65537 << 1 << false;
        QTest::newRow("salt past") << scrypt::Cost{16, 1, 1} << 32 << 1 << 65537 << false;
    }
    void refusesWhatIsNoCost()
    {
        QFETCH(scrypt::Cost, cost);
        QFETCH(int, length);
        QFETCH(int, passwordBytes);
        QFETCH(int, saltBytes);
        QFETCH(bool, taken);
        WatchedMemory memory;
        memory.refuse = true; // a taken cost then stops at the block, before any work
        QByteArray out(qMax(length, 1), 'x');
        const auto done = scrypt::derive(QByteArray(passwordBytes, 'p'), QByteArray(saltBytes, 's'), cost,
                                         std::span(out.data(), std::size_t(length)), {}, memory);
        QVERIFY(!done.ok());
        QCOMPARE(QString::fromStdString(done.error().code),
                 taken ? QStringLiteral("devozid:no_memory") : QStringLiteral("devozid:not_a_cost"));
        QCOMPARE(memory.asked != 0, taken);
        QCOMPARE(out, QByteArray(qMax(length, 1), 'x'));
    }

    void namesTheMemoryItWanted()
    {
        QCOMPARE(scrypt::blockSize(scrypt::Cost{}), std::uint64_t(134220864));
        QCOMPARE(scrypt::blockSize(scrypt::Cost{262144, 8, 1}), std::uint64_t(268438592));
        WatchedMemory memory;
        memory.refuse = true;
        QByteArray out(32, 0);
        const auto done = scrypt::derive("a", "b", scrypt::Cost{}, std::span(out.data(), 32), {}, memory);
        QVERIFY(!done.ok());
        QVERIFY(done.error().messageText().contains(QStringLiteral("(129 MB)")));
    }

    void stopsWhenAsked()
    {
        // Asked before the work begins: out stays as it was, the block comes back zeroed.
        std::stop_source early;
        early.request_stop();
        WatchedMemory memory;
        QByteArray out(32, 'x');
        auto done = scrypt::derive("a", "b", scrypt::Cost{}, std::span(out.data(), 32), early.get_token(), memory);
        QCOMPARE(QString::fromStdString(done.error().code), QStringLiteral("devozid:stopped"));
        QCOMPARE(out, QByteArray(32, 'x'));
        QCOMPARE(memory.returned, 1);
        QVERIFY(memory.returnedZero);

        // Asked from another thread while the table is being filled.
        std::stop_source later;
        WatchedMemory second;
        std::thread asker;
        second.onAllocate = [&] {
            asker = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                later.request_stop();
            });
        };
        done = scrypt::derive("a", "b", scrypt::Cost{262144, 8, 1}, std::span(out.data(), 32), later.get_token(), second);
        asker.join();
        QCOMPARE(QString::fromStdString(done.error().code), QStringLiteral("devozid:stopped"));
        QCOMPARE(out, QByteArray(32, 'x'));
        QVERIFY(second.returnedZero);
    }
};

QTEST_GUILESS_MAIN(ScryptTest)
#include "tst_scrypt.moc"
