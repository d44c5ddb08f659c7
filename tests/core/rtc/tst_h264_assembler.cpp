// test-links: libavcodec libavutil
#include "core/rtc/h264_assembler.h"
#include "support/h264_decoder.h"
#include "build_paths.h"
#include "support/rtp_packetizer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using zorv::core::PictureAssembler;
using zorv::test::AccessUnit;
using zorv::test::H264Decoder;
using zorv::test::RtpPacketizer;

namespace {

constexpr int frameCount = 30;
constexpr int width = 320;
constexpr int height = 240;

struct Outcome {
    int pictures = 0;
    int keys = 0;
    int frames = 0;
    int complaints = 0;
    bool sound = false;  // decoded without refusals or corrupt frames, all of the sent size
    int lost = 0;        // the pictures the assembler counted as lost
};

// Feeds the packets to a new assembler and decodes whatever pictures come out.
Outcome run(const QList<QByteArray>& packets, const QByteArray& sps = {}, const QByteArray& pps = {})
{
    PictureAssembler assembler(96, 64, 1000);
    if (!sps.isEmpty())
        assembler.setParameterSets(sps, pps);
    H264Decoder decoder;
    Outcome outcome;
    for (const QByteArray& packet : packets) {
        if (auto picture = assembler.assemble(packet)) {
            ++outcome.pictures;
            outcome.keys += picture->key ? 1 : 0;
            decoder.feed(picture->annexB);
        }
    }
    decoder.finish();
    outcome.lost = int(assembler.lost);
    outcome.frames = decoder.frames;
    outcome.complaints = decoder.complaints;
    outcome.sound = decoder.sound(QSize(width, height));
    return outcome;
}

QList<QByteArray> flat(const QList<QList<QByteArray>>& perPicture)
{
    QList<QByteArray> all;
    for (const auto& packets : perPicture)
        all += packets;
    return all;
}

// An RTP packet made by hand: version 2, the given first bytes' flags, sequence and timestamp.
QByteArray rtp(quint16 sequence, quint32 timestamp, bool marker, const QByteArray& payload, quint32 ssrc = 7)
{
    RtpPacketizer sender({96, ssrc, sequence, 1200, false});
    return sender.packet(payload, timestamp, marker);
}

const QByteArray sps = QByteArray::fromHex("6742c01e");
const QByteArray pps = QByteArray::fromHex("68ce3c80");
const QByteArray idr = QByteArray::fromHex("65888400");
const QByteArray slice = QByteArray::fromHex("41e00100");

QByteArray annexB(std::initializer_list<QByteArray> nals)
{
    QByteArray out;
    for (const QByteArray& nal : nals)
        out += QByteArray("\0\0\0\1", 4) + nal;
    return out;
}

} // namespace

class H264AssemblerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    QList<AccessUnit> units;

private Q_SLOTS:
    // Real H.264 from the ffmpeg command: a baseline stream (no reordering) with an IDR
    // picture every ten, so that loss can be seen to end at the next key picture, and four
    // slices a picture, so that a picture can lose whole slices.
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("test.h264"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc=size=%1x%2:rate=30").arg(width).arg(height), "-frames:v",
                      QString::number(frameCount), "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt",
                      "yuv420p", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0", "-slices", "4", "-bsf:v",
                      "h264_metadata=aud=insert", "-f", "h264", file});
        QVERIFY2(ffmpeg.waitForFinished(60000), "ffmpeg did not finish");
        QCOMPARE(ffmpeg.exitCode(), 0);
        QFile stream(file);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        units = zorv::test::accessUnits(stream.readAll());
        QCOMPARE(units.size(), frameCount);
        for (int i = 0; i < frameCount; ++i)
            QCOMPARE(units[i].key, i % 10 == 0);
    }

    void decodesWhatWasSent_data()
    {
        QTest::addColumn<int>("mtu");
        QTest::addColumn<bool>("aggregate");
        QTest::addColumn<int>("firstSequence");
        QTest::newRow("single NAL units") << 60000 << false << 1000;
        QTest::newRow("FU-A fragments") << 300 << false << 1000;
        QTest::newRow("STAP-A and FU-A") << 1200 << true << 1000;
        QTest::newRow("sequence numbers wrap") << 300 << true << 65500;
    }
    void decodesWhatWasSent()
    {
        QFETCH(int, mtu);
        QFETCH(bool, aggregate);
        QFETCH(int, firstSequence);
        const auto packets = zorv::test::packetizeStream(units, {96, 0x1234, quint16(firstSequence), mtu, aggregate});
        const Outcome outcome = run(flat(packets));
        QCOMPARE(outcome.pictures, frameCount);
        QCOMPARE(outcome.keys, 3);
        QCOMPARE(outcome.frames, frameCount);
        QVERIFY(outcome.sound);
    }

    // What the network does to the packets, how many pictures still come out whole, and how
    // many of the others the assembler counts as lost: every picture of the running stream
    // that did not come out, none of those before the first that did.
    void damageDropsToTheNextKeyPicture_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<bool>("wholeUnits");  // every NAL unit in a packet of its own
        QTest::addColumn<int>("lost");
        QTest::newRow("a packet lost inside picture 13") << "lose" << 23 << false << 7;
        QTest::newRow("picture 13 lost whole") << "lose whole 13" << 23 << false << 7;
        QTest::newRow("pictures 13 and 16 lost whole") << "lose whole 13 16" << 23 << false << 7;
        QTest::newRow("pictures 13 and 14 lost whole, the end of 12 too") << "lose whole 13 14 end" << 22 << false
                                                                          << 8;
        QTest::newRow("two packets of picture 13 swapped") << "swap" << 23 << false << 7;
        QTest::newRow("a packet of picture 13 repeated") << "repeat" << 30 << false << 0;
        QTest::newRow("a late packet of picture 12 after 13 began") << "late" << 30 << false << 0;
        QTest::newRow("a new SSRC from picture 15") << "ssrc" << 25 << false << 5;
        QTest::newRow("a new SSRC from key picture 20") << "ssrc at key" << 30 << false << 0;
        QTest::newRow("picture 13 ends without its marker") << "no marker" << 23 << false << 7;
        QTest::newRow("the first key picture lost") << "first key" << 20 << false << 0;
        QTest::newRow("the leading slice of key picture 10 lost") << "key lead" << 20 << true << 10;
        QTest::newRow("the end of picture 9 and the lead of key 10 lost") << "end and key lead" << 19 << true << 11;
        QTest::newRow("picture 13 whole in one FU-A with both its start and end bits") << "start and end" << 23 << true
                                                                                     << 7;
    }
    void damageDropsToTheNextKeyPicture()
    {
        QFETCH(QString, damage);
        QFETCH(int, pictures);
        QFETCH(bool, wholeUnits);
        QFETCH(int, lost);
        RtpPacketizer::Options options{96, 0x1234, 1000, wholeUnits ? 60000 : 60, !wholeUnits};
        QList<QList<QByteArray>> packets = zorv::test::packetizeStream(units, options);
        QVERIFY(packets[13].size() >= 3);
        if (damage == QLatin1String("lose")) {
            packets[13].removeAt(1);
        } else if (damage.startsWith(QLatin1String("lose whole"))) {
            // Every packet of those pictures, as when a picture fits one packet and it is lost.
            for (const QString& word : damage.split(u' ').mid(2)) {
                if (word == QLatin1String("end"))
                    packets[12].removeLast();
                else
                    packets[word.toInt()].clear();
            }
        } else if (damage == QLatin1String("swap")) {
            packets[13].swapItemsAt(0, 1);
        } else if (damage == QLatin1String("repeat")) {
            packets[13].insert(2, packets[13][1]);
        } else if (damage == QLatin1String("late")) {
            packets[13].insert(1, packets[12][packets[12].size() - 2]);
        } else if (damage.startsWith(QLatin1String("ssrc"))) {
            options.ssrc = 0x5678;
            options.firstSequence = 40000;
            const int from = damage == QLatin1String("ssrc") ? 15 : 20;
            const auto other = zorv::test::packetizeStream(units, options);
            for (int i = from; i < frameCount; ++i)
                packets[i] = other[i];
        } else if (damage == QLatin1String("no marker")) {
            QByteArray& last = packets[13].last();
            last[1] = char(quint8(last[1]) & 0x7F);
        } else if (damage == QLatin1String("first key")) {
            packets[0].removeAt(1);
        } else if (damage.endsWith(QLatin1String("key lead"))) {
            // Everything up to and with the first IDR slice; three slices remain.
            while (!packets[10].isEmpty() && (quint8(packets[10].takeFirst()[12]) & 0x1F) != 5) {
            }
            QCOMPARE(packets[10].size(), 3);
            if (damage.startsWith(QLatin1String("end")))
                packets[9].removeLast();
        } else if (damage == QLatin1String("start and end")) {
            // What a sender that cuts a unit one byte over its packet size may send: a
            // fragment unit that is no fragment, which RFC 6184 forbids.
            QByteArray& second = packets[13][1];
            const quint8 head = quint8(second[12]);
            second.insert(13, char(0xC0 | (head & 0x1F)));
            second[12] = char((head & 0xE0) | 28);
        }
        const Outcome outcome = run(flat(packets));
        QCOMPARE(outcome.lost, lost);
        QCOMPARE(outcome.pictures, pictures);
        QCOMPARE(outcome.frames, pictures);
        QVERIFY(outcome.sound);
    }

    // A stream that sends its parameter sets only in the SDP still starts at its first IDR.
    void parameterSetsFromOutsideStartTheStream()
    {
        QList<AccessUnit> bare = units;
        QByteArray sps, pps;
        for (AccessUnit& unit : bare) {
            for (qsizetype i = unit.nals.size() - 1; i >= 0; --i) {
                const int type = quint8(unit.nals[i][0]) & 0x1F;
                if (type == 7)
                    sps = unit.nals[i];
                if (type == 8)
                    pps = unit.nals[i];
                if (type == 7 || type == 8)
                    unit.nals.removeAt(i);
            }
        }
        const auto packets = flat(zorv::test::packetizeStream(bare, {96, 9, 1, 1200, true}));
        QCOMPARE(run(packets).pictures, 0);
        const Outcome outcome = run(packets, sps, pps);
        QCOMPARE(outcome.pictures, frameCount);
        QCOMPARE(outcome.frames, frameCount);
        QVERIFY(outcome.sound);
    }

    // Hand-made packets around one key picture (SPS, PPS, IDR): each broken packet inside the
    // picture must throw the picture away and leave the assembler waiting for a key picture.
    void brokenPacketsAreDamage_data()
    {
        QTest::addColumn<QByteArray>("broken");
        const auto header = [](quint8 first, quint8 second, const QByteArray& rest) {
            QByteArray bytes = rtp(2, 3000, false, rest);
            bytes[0] = char(first);
            bytes[1] = char(second);
            return bytes;
        };
        QTest::newRow("header only") << rtp(2, 3000, false, {});
        QTest::newRow("version 1") << header(0x40, 96, idr);
        QTest::newRow("padding count 0") << header(0xA0, 96, idr + QByteArray(1, '\0'));
        QTest::newRow("padding past the payload") << header(0xA0, 96, idr + QByteArray(1, char(200)));
        QTest::newRow("extension past the end") << header(0x90, 96, QByteArray::fromHex("0000ffff") + idr);
        QTest::newRow("CSRC count past the end") << header(0x8F, 96, idr);
        QTest::newRow("STAP-A zero length") << rtp(2, 3000, false, QByteArray::fromHex("180000") + idr);
        QTest::newRow("STAP-A length past the end") << rtp(2, 3000, false, QByteArray::fromHex("180009") + idr);
        QTest::newRow("STAP-A with no unit") << rtp(2, 3000, false, QByteArray::fromHex("18"));
        QTest::newRow("STAP-A one byte left") << rtp(2, 3000, false, QByteArray::fromHex("180004") + idr + "\x01");
        QTest::newRow("FU-A start and end at once") << rtp(2, 3000, false, QByteArray::fromHex("7cc5aabb"));
        QTest::newRow("FU-A reserved bit") << rtp(2, 3000, false, QByteArray::fromHex("7ca5aabb"));
        QTest::newRow("FU-A middle without a start") << rtp(2, 3000, false, QByteArray::fromHex("7c05aabb"));
        QTest::newRow("FU-A of two bytes") << rtp(2, 3000, false, QByteArray::fromHex("7c85"));
        QTest::newRow("FU-B") << rtp(2, 3000, false, QByteArray::fromHex("7d85aabb"));
        QTest::newRow("NAL type 0") << rtp(2, 3000, false, QByteArray::fromHex("60aabb"));
        QTest::newRow("forbidden bit") << rtp(2, 3000, false, QByteArray::fromHex("e5aabb"));
    }
    void brokenPacketsAreDamage()
    {
        QFETCH(QByteArray, broken);
        PictureAssembler assembler(96, 8, 1000);
        QVERIFY(assembler.setParameterSets(sps, pps));
        QVERIFY(!assembler.assemble(rtp(1, 3000, false, idr)));
        QVERIFY(!assembler.assemble(broken));
        QVERIFY(assembler.damaged);
        QVERIFY(!assembler.assemble(rtp(3, 3000, true, idr)));  // the rest of the picture is skipped
        QVERIFY(!assembler.assemble(rtp(4, 6000, true, slice)));  // not a key picture
        const auto key = assembler.assemble(rtp(5, 9000, true, idr));
        QVERIFY(key);
        QVERIFY(key->key);
        QCOMPARE(key->annexB, annexB({sps, pps, idr}));
        QVERIFY(!assembler.damaged);
    }

    void packetsThatChangeNothing()
    {
        PictureAssembler assembler(96, 8, 1000);
        QVERIFY(assembler.setParameterSets(sps, pps));
        QVERIFY(!assembler.assemble(rtp(1, 3000, false, idr)));
        QByteArray otherType = rtp(2, 3000, true, slice);
        otherType[1] = char(0x80 | 97);
        QVERIFY(!assembler.assemble(otherType));
        QVERIFY(!assembler.assemble(rtp(0, 3000, true, slice)));  // late
        QVERIFY(!assembler.assemble(rtp(1, 3000, true, slice)));  // repeated
        // An FU-A in three parts with padding and an extension around it.
        QByteArray start = rtp(2, 3000, false, QByteArray::fromHex("0000000112345678") + QByteArray::fromHex("7c81aa"));
        start[0] = char(0x90);
        QVERIFY(!assembler.assemble(start));
        QVERIFY(!assembler.assemble(rtp(3, 3000, false, QByteArray::fromHex("7c01bb"))));
        QByteArray end = rtp(4, 3000, true, QByteArray::fromHex("7c41cc") + QByteArray::fromHex("000003"));
        end[0] = char(0xA0);
        const auto picture = assembler.assemble(end);
        QVERIFY(picture);
        QCOMPARE(picture->annexB, annexB({sps, pps, idr, QByteArray::fromHex("61aabbcc")}));
    }

    // A packet of padding alone (a sender probing the bandwidth while its screen is still) is
    // no loss: a clean minute of pictures with such packets between them, or inside one,
    // asks for a key picture only before the first.
    void paddingAloneIsNoLoss_data()
    {
        QTest::addColumn<bool>("insidePicture");
        QTest::addColumn<bool>("extension");
        QTest::newRow("between pictures") << false << false;
        QTest::newRow("between pictures, with an extension") << false << true;
        QTest::newRow("inside a picture") << true << false;
    }
    void paddingAloneIsNoLoss()
    {
        QFETCH(bool, insidePicture);
        QFETCH(bool, extension);
        PictureAssembler assembler(96, 8, 500);
        QVERIFY(assembler.setParameterSets(sps, pps));
        quint16 sequence = 1;
        const auto padding = [&](quint32 stamp) {
            QByteArray bytes = rtp(sequence++, stamp, false, extension ? QByteArray::fromHex("0000000112345678") : QByteArray());
            bytes += QByteArray(39, '\0') + char(40);
            bytes[0] = char(bytes[0] | 0x20 | (extension ? 0x10 : 0));
            return bytes;
        };
        int pictures = 0, keys = 0, asks = 0;
        qint64 nowUs = 900000;
        const auto take = [&](const QByteArray& packet) {
            assembler.takePacket(packet, nowUs);
            asks += assembler.wantsKeyFrame(nowUs) ? 1 : 0;
            for (const auto& picture : assembler.takePictures()) {
                ++pictures;
                keys += picture.key ? 1 : 0;
            }
        };
        // A slice just before the first key picture asks for one.
        take(rtp(sequence++, 81000, true, slice));
        // Then a minute at one picture a second, a key picture every ten, as a still screen sends.
        for (int second = 1; second <= 60; ++second) {
            nowUs = qint64(second) * 1000000;
            const quint32 stamp = quint32(second) * 90000;
            const bool key = second % 10 == 1;
            if (insidePicture) {
                take(rtp(sequence++, stamp, false, key ? idr : slice));
                take(padding(stamp));
                take(rtp(sequence++, stamp, true, key ? idr : slice));
            } else {
                take(rtp(sequence++, stamp, true, key ? idr : slice));
                for (int probe = 0; probe < 3; ++probe)
                    take(padding(stamp));
            }
        }
        QCOMPARE(asks, 1);
        QCOMPARE(pictures, 60);
        QCOMPARE(keys, 6);
        QVERIFY(!assembler.damaged);
    }

    void picturesComeOutOnlyWhenDecodable()
    {
        PictureAssembler assembler(96, 8, 1000);
        // A non-key picture first: nothing, and still waiting for a key picture.
        QVERIFY(!assembler.assemble(rtp(1, 0, true, slice)));
        // A key picture without parameter sets: nothing, and damage stays as it was.
        QVERIFY(!assembler.assemble(rtp(2, 3000, true, idr)));
        QVERIFY(assembler.damaged);
        // A STAP-A with the parameter sets and the IDR slice: out, with the sets in front.
        QByteArray stap = QByteArray::fromHex("18");
        for (const QByteArray& nal : {sps, pps, idr})
            stap += char(nal.size() >> 8) + QByteArray(1, char(nal.size())) + nal;
        auto picture = assembler.assemble(rtp(3, 6000, true, stap));
        QVERIFY(picture && picture->key);
        QCOMPARE(picture->annexB, annexB({sps, pps, sps, pps, idr}));
        // A non-key picture follows; a changed SPS makes the next non-key picture unusable.
        picture = assembler.assemble(rtp(4, 9000, true, slice));
        QVERIFY(picture && !picture->key);
        QCOMPARE(picture->annexB, annexB({slice}));
        QVERIFY(!assembler.assemble(rtp(5, 12000, false, QByteArray::fromHex("6742c01f"))));
        QVERIFY(!assembler.assemble(rtp(6, 12000, true, slice)));
        QVERIFY(assembler.damaged);
        // A new SSRC forgets the parameter sets: the key picture waits for new ones.
        QVERIFY(!assembler.assemble(rtp(100, 15000, true, idr, 8)));
        QVERIFY(assembler.sps.isEmpty());
        QVERIFY(assembler.setParameterSets(sps, pps));
        QVERIFY(assembler.assemble(rtp(101, 18000, true, idr, 8)));
    }

    // The fake devices' H.264 senders (tests/peers/werift) cut a picture's units into packets
    // as the devices do: a picture of one unit of each size around the packet size (1200 bytes,
    // where a single unit packet ends and FU-A begins, and around two and three packets of
    // fragments) comes out of the assembler whole, behind a key picture.
    void theFakesPacketsAssembleWhole()
    {
        const QString script = QStringLiteral(
            "import(process.argv[1]).then(({ packetize }) => {"
            "  for (const n of [1199, 1200, 1201, 1202, 1203, 2397, 2398, 2399, 2400, 2401, 3596, 3597, 3598]) {"
            "    const nal = Buffer.alloc(n, 0x5a); nal[0] = 0x41;"
            "    console.log(n + ' ' + packetize([nal]).map((p) => Buffer.from(p).toString('hex')).join(' '));"
            "  }"
            "});");
        QProcess node;
        node.start(QStringLiteral("node"), {QStringLiteral("-e"), script, QStringLiteral("--"),
                                            zorv::test::sourcePath(u"/tests/peers/werift/h264_video.mjs")});
        QVERIFY2(node.waitForFinished(30000), "node did not finish");
        QCOMPARE(node.exitCode(), 0);
        const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 13);
        for (const QByteArray& line : lines) {
            const QList<QByteArray> parts = line.split(' ');
            const int size = parts[0].toInt();
            PictureAssembler assembler(96, 8, 1000);
            QVERIFY(assembler.setParameterSets(sps, pps));
            QVERIFY(assembler.assemble(rtp(1, 3000, true, idr)));
            std::optional<PictureAssembler::Picture> picture;
            for (qsizetype i = 1; i < parts.size(); ++i) {
                const QByteArray payload = QByteArray::fromHex(parts[i]);
                QVERIFY2(payload.size() <= 1200, qPrintable(QStringLiteral("%1 bytes in a packet").arg(payload.size())));
                picture = assembler.assemble(rtp(quint16(1 + i), 6000, i == parts.size() - 1, payload));
            }
            QVERIFY2(picture, qPrintable(QStringLiteral("a unit of %1 bytes").arg(size)));
            QByteArray unit(size, char(0x5a));
            unit[0] = char(0x41);
            QCOMPARE(picture->annexB, annexB({unit}));
            QCOMPARE(assembler.lost, quint64(0));
        }
    }

    void aKeyPictureOverTheLimitIsHeldBack()
    {
        PictureAssembler assembler(96, 8, 1000);
        QVERIFY(assembler.setParameterSets(sps, pps));
        QVERIFY(assembler.assemble(rtp(1, 3000, true, idr)));
        // One IDR slice in FU-A fragments that fills the picture to exactly 4 MiB.
        const qsizetype step = 60000;
        quint16 sequence = 2;
        QVERIFY(!assembler.assemble(rtp(sequence++, 6000, false, QByteArray::fromHex("7c85") + QByteArray(step, 1))));
        while (PictureAssembler::mostPictureBytes - 4 - assembler.fragment.size() > step)
            QVERIFY(!assembler.assemble(rtp(sequence++, 6000, false, QByteArray::fromHex("7c05") + QByteArray(step, 1))));
        const qsizetype last = PictureAssembler::mostPictureBytes - 4 - assembler.fragment.size();
        QVERIFY(!assembler.assemble(rtp(sequence++, 6000, true, QByteArray::fromHex("7c45") + QByteArray(last, 1))));
        QVERIFY(assembler.damaged);
        QVERIFY(assembler.unit.isEmpty());
        QVERIFY(!assembler.assemble(rtp(sequence++, 9000, true, slice)));
        QVERIFY(assembler.assemble(rtp(sequence++, 12000, true, idr)));
    }

    void parameterSetsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("sps");
        QTest::addColumn<QByteArray>("pps");
        QTest::addColumn<bool>("taken");
        QTest::newRow("ordinary") << sps << pps << true;
        QTest::newRow("NRI bits do not matter") << QByteArray::fromHex("0742") << QByteArray::fromHex("08ce") << true;
        QTest::newRow("largest") << QByteArray(65536, '\x67') << pps << true;
        QTest::newRow("too large") << QByteArray(65537, '\x67') << pps << false;
        QTest::newRow("swapped") << pps << sps << false;
        QTest::newRow("forbidden bit") << QByteArray::fromHex("e742") << pps << false;
        QTest::newRow("empty") << QByteArray() << pps << false;
    }
    void parameterSetsAreChecked()
    {
        QFETCH(QByteArray, sps);
        QFETCH(QByteArray, pps);
        QFETCH(bool, taken);
        PictureAssembler assembler(96, 8, 1000);
        QCOMPARE(assembler.setParameterSets(sps, pps), taken);
        QCOMPARE(assembler.sps.isEmpty(), !taken);
        QVERIFY(assembler.damaged);
    }
};

QTEST_GUILESS_MAIN(H264AssemblerTest)
#include "tst_h264_assembler.moc"
