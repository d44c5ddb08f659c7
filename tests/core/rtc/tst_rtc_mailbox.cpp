#include "core/rtc/h264_assembler.h"
#include "core/rtc/rtc_key_frames.h"
#include "core/rtc/rtc_mailbox_tables.h"
#include "core/rtc/rtc_receiver_mailbox.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using zorv::core::KeyAsk;
using zorv::core::PictureAssembler;
using zorv::core::ReceiverMailbox;

namespace {

constexpr qint64 ms = 1000;

PictureAssembler::Picture picture(bool key, char tag)
{
    return {QByteArray(1, tag), key, 0};
}

QByteArray tags(const QList<PictureAssembler::Picture>& pictures)
{
    QByteArray out;
    for (const auto& p : pictures)
        out += p.annexB;
    return out;
}

// A queue of eight filled from a pattern: "k" a key picture, "." any other, tagged a, b, c...
PictureAssembler queued(const QByteArray& pattern)
{
    PictureAssembler assembler(96, 8, 1000);
    for (qsizetype i = 0; i < pattern.size(); ++i)
        assembler.queuePicture(picture(pattern[i] == 'k', char('a' + i)));
    return assembler;
}

// Packets of a small stream that always decodes: a key picture then non-key ones.
class Stream {
public:
    QByteArray next(bool key)
    {
        static const QByteArray sps = QByteArray::fromHex("6742c01e");
        static const QByteArray pps = QByteArray::fromHex("68ce3c80");
        QByteArray payload = key ? QByteArray::fromHex("18") + QByteArray::fromHex("0004") + sps
                                       + QByteArray::fromHex("0004") + pps + QByteArray::fromHex("000465888400")
                                 : QByteArray("\x41\xe0\x01\x00", 4);
        QByteArray packet(12, '\0');
        packet[0] = char(0x80);
        packet[1] = char(0x80 | 96);
        packet[2] = char(sequence >> 8);
        packet[3] = char(sequence);
        packet[4] = char(stamp >> 24);
        packet[5] = char(stamp >> 16);
        packet[6] = char(stamp >> 8);
        packet[7] = char(stamp);
        ++sequence;
        stamp += 3000;
        return packet + payload;
    }
    quint16 sequence = 1;
    quint32 stamp = 0;
};

// An owner of a mailbox that counts its drains, as the WebRTC sides drain theirs.
class Owner : public QObject {
public:
    void takeMail()
    {
        std::lock_guard guard(box->lock);
        box->woken = false;
        ++drains;
        if (wakeDuringDrain) {
            wakeDuringDrain = false;
            zorv::core::wakeOwner(this, box->woken);
        }
    }
    std::shared_ptr<ReceiverMailbox> box;
    int drains = 0;
    bool wakeDuringDrain = false;
};

} // namespace

class RtcMailboxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queueLimit_data()
    {
        QTest::addColumn<QByteArray>("pattern");  // eight waiting pictures
        QTest::addColumn<bool>("key");             // the ninth
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<int>("letGo");
        QTest::addColumn<int>("runs");
        QTest::newRow("newest key is the fifth") << QByteArray("k...k...") << false << QByteArray("efghi") << 4 << 0;
        QTest::newRow("newest key is the second") << QByteArray(".k......") << false << QByteArray("bcdefghi") << 1 << 0;
        QTest::newRow("no key waiting") << QByteArray("........") << false << QByteArray() << 9 << 1;
        QTest::newRow("the oldest is the key") << QByteArray("k.......") << false << QByteArray() << 9 << 1;
        QTest::newRow("a key replaces the queue") << QByteArray("k...k...") << true << QByteArray("i") << 8 << 0;
        QTest::newRow("newest key is the last") << QByteArray("......k.") << false << QByteArray("ghi") << 6 << 0;
    }
    void queueLimit()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(bool, key);
        QFETCH(QByteArray, left);
        QFETCH(int, letGo);
        QFETCH(int, runs);
        PictureAssembler assembler = queued(pattern);
        assembler.damaged = false;
        assembler.queuePicture(picture(key, 'i'));
        QCOMPARE(tags(assembler.waiting), left);
        QCOMPARE(assembler.letGo, quint64(letGo));
        QCOMPARE(assembler.runs, quint64(runs));
        // A run over the limit leaves the assembler waiting for a key picture and asking for one.
        QCOMPARE(assembler.damaged, runs > 0);
        QCOMPARE(assembler.wantsKeyFrame(0), runs > 0);
    }

    // Beside the count, the bytes waiting are bounded: large pictures fill the queue before its
    // count does, and past the newest waiting key picture only what fits is kept.
    void theBytesWaitingAreBounded()
    {
        const qsizetype large = PictureAssembler::mostPictureBytes;
        const qsizetype fit = PictureAssembler::mostBytesWaiting / large;
        const auto big = [&](bool key, char tag) { return PictureAssembler::Picture{QByteArray(large, tag), key, 0}; };
        PictureAssembler assembler(96, PictureAssembler::picturesWaitingForTheGuiThread, 1000);
        assembler.queuePicture(big(true, 'a'));
        for (qsizetype i = 1; i < fit; ++i)
            assembler.queuePicture(big(false, char('a' + i)));
        QCOMPARE(assembler.waiting.size(), fit);
        assembler.queuePicture(big(false, 'z'));
        QVERIFY(assembler.waiting.isEmpty());
        QCOMPARE(assembler.letGo, quint64(fit) + 1);
        QVERIFY(assembler.damaged);

        // A key picture with room behind it: what came before it is let go.
        PictureAssembler kept(96, PictureAssembler::picturesWaitingForTheGuiThread, 1000);
        for (qsizetype i = 0; i < fit; ++i)
            kept.queuePicture(big(i == 2, char('a' + i)));
        kept.queuePicture(big(false, 'z'));
        QCOMPARE(kept.waiting.size(), fit - 1);
        QVERIFY(kept.waiting.first().key);
        QCOMPARE(kept.letGo, quint64(2));
    }

    void packetsBecomeWaitingPictures()
    {
        PictureAssembler assembler(96, 8, 1000);
        Stream stream;
        QVERIFY(!assembler.takePacket(stream.next(false), 1 * ms));  // nothing before a key picture
        QVERIFY(assembler.takePacket(stream.next(true), 2 * ms));
        QVERIFY(assembler.takePacket(stream.next(false), 3 * ms));
        QCOMPARE(assembler.lastPictureAt, 3 * ms);
        QVERIFY(assembler.takePacket(QByteArray(), 4 * ms));  // damage, but pictures still wait
        QVERIFY(assembler.damaged);
        QVERIFY(assembler.takePacket(QByteArray(65537, '\x80'), 5 * ms));
        const auto taken = assembler.takePictures();
        QCOMPARE(taken.size(), 2);
        QVERIFY(taken[0].key);
        QCOMPARE(taken[1].arrivedUs, 3 * ms);
        QCOMPARE(assembler.assembled, quint64(2));
        QCOMPARE(assembler.handedOver, quint64(2));
        QVERIFY(!assembler.takePacket(stream.next(false), 6 * ms));
    }

    void holdingAndDropping()
    {
        PictureAssembler assembler(96, 8, 1000);
        Stream stream;
        assembler.hold(true);
        assembler.takePacket(stream.next(true), 0);
        assembler.takePacket(stream.next(false), 0);
        QCOMPARE(assembler.waiting.size(), 1);  // key pictures are queued even while holding
        QCOMPARE(assembler.skippedWhileHeld, quint64(1));
        assembler.hold(false);
        assembler.takePacket(stream.next(false), 0);
        QCOMPARE(assembler.waiting.size(), 1);  // resumes at the next key picture
        QVERIFY(assembler.wantsKeyFrame(0));
        assembler.takePacket(stream.next(true), 0);
        assembler.takePacket(stream.next(false), 0);
        QCOMPARE(assembler.waiting.size(), 3);

        assembler.dropWaiting();
        QVERIFY(assembler.waiting.isEmpty());
        QCOMPARE(assembler.letGo, quint64(0));
        assembler.takePacket(stream.next(false), 0);
        QVERIFY(assembler.waiting.isEmpty());
        QVERIFY(!assembler.wantsKeyFrame(500 * ms));  // within the gap of the last request
        QVERIFY(assembler.wantsKeyFrame(1000 * ms));
        assembler.takePacket(stream.next(true), 0);
        QCOMPARE(assembler.waiting.size(), 1);
        QVERIFY(!assembler.wantsKeyFrame(5000 * ms));  // nothing is missing any more
    }

    // A 1000 ms gap: a request at 0 goes; one at 300 is owed and the key timer is set for
    // 701 ms; at its time-out the owed request goes.
    void keyFrameRequestsArePaced()
    {
        PictureAssembler assembler(96, 8, 1000);
        KeyAsk ask = zorv::core::askExplicitly(assembler, 0);
        QVERIFY(ask.now);
        ask = zorv::core::askExplicitly(assembler, 300 * ms);
        QVERIFY(!ask.now);
        QCOMPARE(ask.timerMs, 701);
        QVERIFY(assembler.askPending);
        ask = zorv::core::askOwed(assembler, 1001 * ms);
        QVERIFY(ask.now);
        QCOMPARE(ask.timerMs, 0);
        QCOMPARE(assembler.keyAsks, quint64(2));
        QCOMPARE(assembler.microsBeforeNextAsk(1500 * ms), 501 * ms);
        // The timer fired early (a coarse timer): it runs again for what is left.
        QVERIFY(!zorv::core::askExplicitly(assembler, 1200 * ms).now);
        ask = zorv::core::askOwed(assembler, 1900 * ms);
        QVERIFY(!ask.now);
        QCOMPARE(ask.timerMs, 102);
        QVERIFY(zorv::core::askOwed(assembler, 2001 * ms).now);
    }

    void aKeyPictureSettlesAnOwedRequest()
    {
        PictureAssembler assembler(96, 8, 1000);
        Stream stream;
        QVERIFY(zorv::core::askExplicitly(assembler, 0).now);
        QVERIFY(!zorv::core::askExplicitly(assembler, 300 * ms).now);
        assembler.takePacket(stream.next(true), 400 * ms);
        QVERIFY(!assembler.askPending);
        const KeyAsk ask = zorv::core::askOwed(assembler, 1001 * ms);
        QVERIFY(!ask.now);
        QCOMPARE(ask.timerMs, 0);
        QCOMPARE(assembler.keyAsks, quint64(1));
    }

    void wakesCoalesce()
    {
        Owner owner;
        owner.box = std::make_shared<ReceiverMailbox>(&owner, 96);
        {
            std::lock_guard guard(owner.box->lock);
            zorv::core::wakeOwner(&owner, owner.box->woken);
            zorv::core::wakeOwner(&owner, owner.box->woken);
        }
        QCOMPARE(owner.drains, 0);  // never inside the callback
        QCoreApplication::processEvents();
        QCOMPARE(owner.drains, 1);
        owner.wakeDuringDrain = true;
        {
            std::lock_guard guard(owner.box->lock);
            zorv::core::wakeOwner(&owner, owner.box->woken);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(owner.drains, 3);
        // An owner that let go is never woken.
        owner.box->owner = nullptr;
        zorv::core::wakeOwner<Owner>(nullptr, owner.box->woken);
        QCoreApplication::processEvents();
        QCOMPARE(owner.drains, 3);
    }

    void tablesForgetIds()
    {
        auto& table = zorv::core::receiverMailboxes();
        auto box = std::make_shared<ReceiverMailbox>(nullptr, 96);
        table.enterMailbox(41, box);
        table.enterMailbox(42, box);
        QCOMPARE(table.findMailbox(41), box);
        table.forgetMailbox(41);
        QVERIFY(!table.findMailbox(41));
        QCOMPARE(table.findMailbox(42), box);
        const std::weak_ptr<ReceiverMailbox> watch = box;
        box.reset();
        QVERIFY(!watch.expired());  // the table's entry keeps it
        table.forgetMailbox(42);
        QVERIFY(watch.expired());
    }

    // Callbacks keep coming on the library's threads while the process ends: once the table is
    // closed each finds nothing, a mailbox one of them holds lives until it lets go, and an
    // entry made after the close is not kept.
    void aClosedTableFindsNothing()
    {
        zorv::core::MailboxTable<ReceiverMailbox> table;
        auto held = std::make_shared<ReceiverMailbox>(nullptr, 96);
        for (int id = 1; id <= 64; ++id)
            table.enterMailbox(id, held);
        std::atomic<bool> closed{false};
        std::atomic<int> foundAfterClose{0};
        std::vector<std::thread> callbacks;
        for (int t = 0; t < 4; ++t)
            callbacks.emplace_back([&table, &closed, &foundAfterClose, t] {
                for (int round = 0; round < 20000; ++round) {
                    const bool wasClosed = closed.load();
                    const auto box = table.findMailbox(1 + (round + t) % 64);
                    if (wasClosed && box)
                        ++foundAfterClose;
                    if (box) {
                        std::lock_guard guard(box->lock);
                        box->woken = !box->woken;
                    }
                }
            });
        const auto kept = table.findMailbox(7);
        const std::weak_ptr<ReceiverMailbox> watch = held;
        held.reset();
        table.closeTable();
        closed = true;
        for (auto& thread : callbacks)
            thread.join();
        QCOMPARE(foundAfterClose.load(), 0);
        QVERIFY(!table.findMailbox(7));
        QVERIFY(!watch.expired()); // the one still held
        table.enterMailbox(7, std::make_shared<ReceiverMailbox>(nullptr, 96));
        QVERIFY(!table.findMailbox(7));
        Q_UNUSED(kept);
    }

    // The process's own tables close together; last, as nothing is entered in them after.
    void theProcessTablesCloseTogether()
    {
        auto box = std::make_shared<ReceiverMailbox>(nullptr, 96);
        zorv::core::receiverMailboxes().enterMailbox(51, box);
        zorv::core::closeWebRtcMailboxes();
        QVERIFY(!zorv::core::receiverMailboxes().findMailbox(51));
        QCOMPARE(box.use_count(), 1);
    }
};

QTEST_GUILESS_MAIN(RtcMailboxTest)
#include "tst_rtc_mailbox.moc"
