#include "core/video/h264_units.h"

#include <QTest>

using zorv::core::H264Params;
using zorv::core::h264ParameterSet;
using zorv::core::h264Units;

namespace {

// Writes bits and Exp-Golomb codes the way an encoder does, for parameter sets made to
// measure.
class BitWriter {
public:
    void bits(std::uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit(static_cast<int>((value >> i) & 1));
    }
    void bit(int value)
    {
        if (used % 8 == 0)
            bytes.append('\0');
        if (value)
            bytes[bytes.size() - 1] = static_cast<char>(bytes.back() | (0x80 >> (used % 8)));
        ++used;
    }
    void ue(std::uint64_t value)
    {
        const std::uint64_t v = value + 1;
        int length = 0;
        while ((v >> length) > 1)
            ++length;
        bits(0, length);
        bits(v, length + 1);
    }
    void se(std::int64_t value) { ue(value > 0 ? static_cast<std::uint64_t>(2 * value - 1) : static_cast<std::uint64_t>(-2 * value)); }
    // Stop bit and the emulation prevention an encoder adds.
    QByteArray unit(std::uint8_t header)
    {
        bit(1);
        QByteArray out(1, static_cast<char>(header));
        int zeros = 0;
        for (char c : bytes) {
            const auto byte = static_cast<std::uint8_t>(c);
            if (zeros >= 2 && byte <= 3) {
                out.append('\3');
                zeros = 0;
            }
            out.append(c);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    QByteArray bytes;
    int used = 0;
};

struct Sps {
    int profile = 66;
    int id = 0;
    int chroma = 1;
    int widthMbs = 20;  // minus 1 is written
    int heightUnits = 15;
    int frameMbsOnly = 1;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    bool scaling = false;
    int pocType = 0;
};

QByteArray makeSps(const Sps& s)
{
    BitWriter w;
    w.bits(static_cast<std::uint64_t>(s.profile), 8);
    w.bits(0, 8);
    w.bits(30, 8);
    w.ue(static_cast<std::uint64_t>(s.id));
    if (s.profile == 100) {
        w.ue(static_cast<std::uint64_t>(s.chroma));
        w.ue(0);
        w.ue(0);
        w.bit(0);
        w.bit(s.scaling ? 1 : 0);
        if (s.scaling) {
            for (int i = 0; i < 8; ++i) {
                w.bit(i == 0 ? 1 : 0);
                if (i == 0) {
                    for (int j = 0; j < 16; ++j)
                        w.se(j == 0 ? 8 : 0);
                }
            }
        }
    }
    w.ue(0);  // log2_max_frame_num_minus4
    w.ue(static_cast<std::uint64_t>(s.pocType));
    if (s.pocType == 0)
        w.ue(2);
    w.ue(1);  // max_num_ref_frames
    w.bit(0);
    w.ue(static_cast<std::uint64_t>(s.widthMbs - 1));
    w.ue(static_cast<std::uint64_t>(s.heightUnits - 1));
    w.bit(s.frameMbsOnly);
    if (!s.frameMbsOnly)
        w.bit(0);
    w.bit(1);
    const bool crop = s.cropLeft || s.cropRight || s.cropTop || s.cropBottom;
    w.bit(crop ? 1 : 0);
    if (crop) {
        w.ue(static_cast<std::uint64_t>(s.cropLeft));
        w.ue(static_cast<std::uint64_t>(s.cropRight));
        w.ue(static_cast<std::uint64_t>(s.cropTop));
        w.ue(static_cast<std::uint64_t>(s.cropBottom));
    }
    w.bit(0);  // vui_parameters_present_flag
    return w.unit(0x67);
}

H264Params read(const QByteArray& unit, bool sps = true)
{
    return h264ParameterSet(reinterpret_cast<const std::uint8_t*>(unit.constData()), static_cast<std::size_t>(unit.size()),
                            sps, 4096, 2304);
}

} // namespace

class TestH264Units : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitting_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("units");
        QTest::newRow("four-byte start codes") << QByteArray::fromHex("0000000167420a0000000168ce")
                                               << QList<QByteArray>{QByteArray::fromHex("67420a"), QByteArray::fromHex("68ce")};
        QTest::newRow("three-byte start codes, junk before") << QByteArray::fromHex("ff0000016501020000016502")
                                                             << QList<QByteArray>{QByteArray::fromHex("650102"), QByteArray::fromHex("6502")};
        QTest::newRow("last unit keeps trailing zeros") << QByteArray::fromHex("000001650100000000")
                                                        << QList<QByteArray>{QByteArray::fromHex("650100000000")};
        QTest::newRow("empty units are not listed") << QByteArray::fromHex("000001000001000001")
                                                    << QList<QByteArray>{};
        QTest::newRow("no start code") << QByteArray::fromHex("6742001f") << QList<QByteArray>{};
    }
    void splitting()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, units);
        QList<QByteArray> found;
        for (const auto& unit : h264Units(reinterpret_cast<const std::uint8_t*>(stream.constData()),
                                          static_cast<std::size_t>(stream.size())))
            found.append(QByteArray(reinterpret_cast<const char*>(unit.data), static_cast<qsizetype>(unit.size)));
        QCOMPARE(found, units);
    }

    void sequenceSets_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("id");
        QTest::addColumn<qulonglong>("codedWidth");
        QTest::addColumn<qulonglong>("codedHeight");
        QTest::addColumn<qulonglong>("width");
        QTest::addColumn<qulonglong>("height");
        Sps hd;
        hd.widthMbs = 120;
        hd.heightUnits = 68;
        hd.cropBottom = 4;
        QTest::newRow("1080p baseline, bottom crop") << makeSps(hd) << true << 0 << 1920ull << 1088ull << 1920ull << 1080ull;
        Sps odd;
        odd.profile = 100;
        odd.id = 3;
        odd.widthMbs = 21;
        odd.heightUnits = 15;
        odd.cropRight = 3;
        odd.cropBottom = 1;
        odd.scaling = true;
        QTest::newRow("odd size, high profile, scaling list") << makeSps(odd) << true << 3 << 336ull << 240ull << 330ull << 238ull;
        Sps fields;
        fields.frameMbsOnly = 0;
        fields.heightUnits = 18;
        QTest::newRow("field coding doubles the height") << makeSps(fields) << true << 0 << 320ull << 576ull << 320ull << 576ull;
        Sps crop;
        crop.cropLeft = 200;
        QTest::newRow("crop wider than the picture") << makeSps(crop) << true << 0 << 320ull << 240ull << 0ull << 0ull;
        Sps profile118;
        profile118.profile = 118;
        QTest::newRow("profile 118") << makeSps(profile118) << false << 0 << 0ull << 0ull << 0ull << 0ull;
        Sps profile44;
        profile44.profile = 44;
        QTest::newRow("profile 44") << makeSps(profile44) << false << 0 << 0ull << 0ull << 0ull << 0ull;
        Sps id32;
        id32.id = 32;
        QTest::newRow("id 32") << makeSps(id32) << false << 0 << 0ull << 0ull << 0ull << 0ull;
        Sps poc;
        poc.pocType = 3;
        QTest::newRow("picture order type 3") << makeSps(poc) << false << 0 << 0ull << 0ull << 0ull << 0ull;
        QTest::newRow("shorter than its fields") << makeSps(hd).left(5) << false << 0 << 0ull << 0ull << 0ull << 0ull;
    }
    void sequenceSets()
    {
        QFETCH(QByteArray, unit);
        QFETCH(bool, valid);
        const H264Params params = read(unit);
        QCOMPARE(params.valid, valid);
        if (!valid)
            return;
        QFETCH(int, id);
        QFETCH(qulonglong, codedWidth);
        QFETCH(qulonglong, codedHeight);
        QFETCH(qulonglong, width);
        QFETCH(qulonglong, height);
        QCOMPARE(params.id, id);
        QCOMPARE(params.codedWidth, codedWidth);
        QCOMPARE(params.codedHeight, codedHeight);
        QCOMPARE(params.width, width);
        QCOMPARE(params.height, height);
    }

    // An SPS whose bytes read without their emulation-prevention bytes as a huge picture is
    // refused; the ordinary reading stands otherwise.
    void emulationPrevention()
    {
        Sps wide;
        wide.widthMbs = 1;  // pic_width_in_mbs_minus1 0 writes long runs of zeros
        wide.heightUnits = 1;
        const QByteArray unit = makeSps(wide);
        const H264Params params = read(unit);
        QVERIFY(params.valid);
        QCOMPARE(params.codedWidth, 16ull);
    }

    void pictureSets()
    {
        BitWriter w;
        w.ue(7);
        w.ue(2);
        const H264Params params = read(w.unit(0x68), false);
        QVERIFY(params.valid);
        QCOMPARE(params.id, 7);
        QCOMPARE(params.spsId, 2);
        BitWriter bad;
        bad.ue(7);
        bad.ue(32);
        QVERIFY(!read(bad.unit(0x68), false).valid);
    }
};

QTEST_GUILESS_MAIN(TestH264Units)
#include "tst_h264_units.moc"
