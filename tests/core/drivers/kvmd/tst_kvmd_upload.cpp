// Uploads of real files to the fake kvmd through KvmdDevice: several sizes, progress, stop,
// space, a file that changes while it is sent, and what is left on the device after a failure.
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/wall/media_records.h"
#include "support/kvmd_media_rig.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtTest/QTest>

using zorv::base::Result;
using namespace zorv::core;
using namespace zorv::test;

namespace {

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString text(const Result<MediaUploaded>& got)
{
    if (!got.ok())
        return got.error().codeText() + u": " + got.error().messageText();
    return u"done: " + got->sha256;
}

// Starts an upload; its answer lands in `got`.
std::function<void()> upload(KvmdDevice& device, const QString& name, std::unique_ptr<QIODevice> file,
                             std::optional<Result<MediaUploaded>>& got)
{
    return device.uploadMedia(name, std::move(file), [&got](Result<MediaUploaded> result) { got = std::move(result); });
}

Result<MediaUploaded> uploaded(KvmdDevice& device, const QString& name, std::unique_ptr<QIODevice> file)
{
    return awaited<MediaUploaded>([&](auto answer) { device.uploadMedia(name, std::move(file), std::move(answer)); });
}

// A file of any length, all zero bytes, opened to read.
class LongDevice : public QIODevice {
public:
    explicit LongDevice(qint64 length) : length(length) { open(ReadOnly | Unbuffered); }
    qint64 size() const override { return length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, length - pos());
        std::fill_n(data, n, '\0');
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 length;
};

// The bytes the fake has of the write under way.
qint64 written(KvmdMediaRig& rig)
{
    return rig.fake().value("writing").toObject().value("written").toInteger();
}

bool wrote(KvmdMediaRig& rig)
{
    const QStringList sent = rig.changes();
    return std::any_of(
        sent.begin(), sent.end(), [](const QString& line) { return line.startsWith(u"/api/msd/write"); });
}

} // namespace

class TestKvmdUpload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void carriesFilesOfSeveralSizes_data();
    void carriesFilesOfSeveralSizes();
    void refusesBeforeSending_data();
    void refusesBeforeSending();
    void showsItsProgress();
    void stops_data();
    void stops();
    void aFileChangedWhileSentLeavesNothing_data();
    void aFileChangedWhileSentLeavesNothing();
    void aRefusedWriteSaysWhatIsLeft_data();
    void aRefusedWriteSaysWhatIsLeft();
    void aWriteEndedMidBody_data();
    void aWriteEndedMidBody();

private:
    std::unique_ptr<KvmdMediaRig> rig;
};

void TestKvmdUpload::init()
{
    rig = std::make_unique<KvmdMediaRig>();
    QVERIFY2(rig->start(), qPrintable(rig->trouble()));
}

void TestKvmdUpload::cleanup()
{
    rig.reset();
}

void TestKvmdUpload::carriesFilesOfSeveralSizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("from"); // where the file stands when it is handed over
    QTest::addColumn<bool>("readAhead");
    QTest::addColumn<bool>("tls"); // over HTTPS, the device's own certificate pinned
    QTest::newRow("a few bytes") << qint64(5) << qint64(0) << false << false;
    QTest::newRow("over 4 MiB") << qint64(4194304 * 2 + 17) << qint64(0) << true << false;
    QTest::newRow("over 4 MiB from 100") << qint64(4194305) << qint64(100) << false << false;
    QTest::newRow("over 4 MiB over TLS") << qint64(4194304 * 3 + 1) << qint64(0) << true << true;
}

void TestKvmdUpload::carriesFilesOfSeveralSizes()
{
    QFETCH(qint64, size);
    QFETCH(qint64, from);
    QFETCH(bool, readAhead);
    QFETCH(bool, tls);
    if (tls) {
        rig = std::make_unique<KvmdMediaRig>();
        QVERIFY2(rig->start(QStringLiteral("self-plain")), qPrintable(rig->trouble()));
    }
    const QByteArray bytes = patternOf(size, quint32(size));
    const QString path = rig->fileOf(bytes);
    std::unique_ptr<QIODevice> file;
    if (readAhead) {
        file = rig->opened(path);
    } else {
        file = std::make_unique<QFile>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
    }
    QVERIFY(file->seek(from));
    const QString name = QStringLiteral("image+%1.img").arg(size);
    const auto got = uploaded(rig->device(), name, std::move(file));
    QVERIFY2(got.ok(), qPrintable(text(got)));
    const QString digest = sha256(bytes.mid(from));
    QCOMPARE(got->sha256, digest);
    QCOMPARE(rig->fake().value("uploads").toObject().value(name).toObject().value("sha256").toString(), digest);
    QVERIFY(!rig->device().uploadUnderWay());

    // The listing shows the digest again while the device lists the same size and time.
    std::optional<Result<MediaList>> listed;
    rig->device().askMedia([&](Result<MediaList> list) { listed = std::move(list); });
    QVERIFY(waitUntil([&] { return listed.has_value(); }));
    QVERIFY(listed->ok());
    QCOMPARE(listed->value().images.size(), 1);
    QCOMPARE(listed->value().images[0].name, name);
    QCOMPARE(listed->value().images[0].size, size - from);
    QCOMPARE(listed->value().images[0].sha256, digest);
}

void TestKvmdUpload::refusesBeforeSending_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("drive");
    QTest::addColumn<QString>("answer");
    const QJsonObject usable;
    QTest::newRow("empty file") << qint64(0) << "a.img" << usable << "invalid: An empty file is no image.";
    QTest::newRow("name ending .incomplete") << qint64(10) << "a.img.incomplete" << usable
                                             << "invalid: An image's name is of letters";
    QTest::newRow("name of 201") << qint64(10) << QString(201, u'n') << usable << "invalid: An image's name is of";
    QTest::newRow("there already") << qint64(10) << "there.img" << usable
                                   << "duplicate: there.img is on the KVM's own storage already";
    QTest::newRow("one byte more than free") << qint64(1001) << "a.img" << QJsonObject{{"free", 1000}}
                                             << "no_space: The KVM's own storage has 1,000 bytes free, and the image "
                                                "is 1,001: delete an image there first.";
    QTest::newRow("busy drive") << qint64(10) << "a.img" << QJsonObject{{"busy", true}}
                                << "busy: The KVM's drive is busy with something else";
    QTest::newRow("file sharing on") << qint64(10) << "a.img" << QJsonObject{{"sharing", true}}
                                     << "action_failed: The KVM's File Sharing is on";
    // Files this large are stood in for by a device of that length that is never read far.
    QTest::newRow("16 GB taken") << qint64(16000000000) << "a.img" << QJsonObject{{"free", 1000}}
                                 << "no_space: The KVM's own storage has 1,000 bytes free, and the image is "
                                    "16,000,000,000: delete an image there first.";
    QTest::newRow("one byte over 16 GB") << qint64(16000000001) << "a.img" << usable
                                         << "too_large: An image carried through Zorv may be 16 GB at the most.";
    QTest::newRow("no file") << qint64(-1) << "a.img" << usable << "invalid: An image is carried from a file.";
}

void TestKvmdUpload::refusesBeforeSending()
{
    QFETCH(qint64, size);
    QFETCH(QString, name);
    QFETCH(QJsonObject, drive);
    QFETCH(QString, answer);
    QJsonObject change = drive;
    change.insert("images", QJsonObject{{"there.img", QJsonObject{{"size", 1}}}});
    rig->set(change);
    std::unique_ptr<QIODevice> file;
    if (size > 1048576) {
        file = std::make_unique<LongDevice>(size);
    } else if (size >= 0) {
        file = std::make_unique<QFile>(rig->fileOf(patternOf(size, 1)));
        QVERIFY(file->open(QIODevice::ReadOnly));
    }
    const auto got = uploaded(rig->device(), name, std::move(file));
    QVERIFY2(text(got).startsWith(answer), qPrintable(text(got)));
    QVERIFY(!wrote(*rig));
    QVERIFY(!rig->device().uploadUnderWay());
}

void TestKvmdUpload::showsItsProgress()
{
    const qint64 size = 24 * 1048576;
    const QByteArray bytes = patternOf(size, 7);
    rig->fake({{"pause_at", 8 * 1048576}});
    std::optional<Result<MediaUploaded>> got;
    upload(rig->device(), QStringLiteral("big.img"), rig->opened(rig->fileOf(bytes)), got);

    // A second upload waits for none: it is refused while this one runs.
    auto other = std::make_unique<QFile>(rig->fileOf("abc"));
    QVERIFY(other->open(QIODevice::ReadOnly));
    const auto second = uploaded(rig->device(), QStringLiteral("other.img"), std::move(other));
    QCOMPARE(text(second), QStringLiteral("busy: big.img is being uploaded to this KVM at this moment. Wait for it "
                                          "to finish."));

    // The fake stops reading at 8 MiB. Qt tells the bytes sent now and then, not at every piece,
    // so what the device says lags behind, but not to nothing.
    QVERIFY(waitUntil([&] { return written(*rig) >= 8 * 1048576; }));
    QVERIFY(waitUntil([&] {
        const auto under = rig->device().uploadUnderWay();
        return under && under->sent > 0;
    }));
    const MediaUploading under = *rig->device().uploadUnderWay();
    QCOMPARE(under.name, QStringLiteral("big.img"));
    QCOMPARE(under.size, size);
    QCOMPARE(under.by, QStringLiteral("this PC"));
    QVERIFY(under.sent < size);
    QVERIFY(!got);
    rig->fake({{"resume", true}});
    QVERIFY(waitUntil([&] { return got.has_value(); }));
    QCOMPARE(text(*got), u"done: " + sha256(bytes));
    QVERIFY(!rig->device().uploadUnderWay());
}

void TestKvmdUpload::stops_data()
{
    QTest::addColumn<bool>("whileWriting");
    QTest::addColumn<bool>("keepIncomplete"); // the device keeps the cut image, whatever it is asked
    QTest::addColumn<QString>("answer");
    QTest::newRow("before it went") << false << false
                                    << "devozid:stopped: The upload was stopped before any of it went.";
    QTest::newRow("while it went, removed by the device")
        << true << false << "devozid:stopped: The upload was stopped before all of it had gone. Nothing of it is left "
                            "on the KVM.";
    QTest::newRow("while it went, removed here")
        << true << true << "devozid:stopped: The upload was stopped before all of it had gone. Nothing of it is left "
                           "on the KVM.";
}

void TestKvmdUpload::stops()
{
    QFETCH(bool, whileWriting);
    QFETCH(bool, keepIncomplete);
    QFETCH(QString, answer);
    rig->set({{"keep_incomplete", keepIncomplete}});
    rig->fake({{"pause_at", 1048576}});
    std::optional<Result<MediaUploaded>> got;
    const auto stop
        = upload(rig->device(), QStringLiteral("cut.img"), rig->opened(rig->fileOf(patternOf(16 * 1048576, 3))), got);
    if (whileWriting)
        QVERIFY(waitUntil([&] { return written(*rig) >= 1048576; }));
    stop();
    stop(); // twice does nothing more
    QVERIFY(!got);
    rig->fake({{"resume", true}}); // the fake reads on, and so notices that the upload is gone
    QVERIFY(waitUntil([&] { return got.has_value(); }));
    QVERIFY2(text(*got).startsWith(answer), qPrintable(text(*got)));
    QCOMPARE(wrote(*rig), whileWriting);
    QVERIFY(rig->images().isEmpty());
    stop(); // after the end, nothing
}

void TestKvmdUpload::aFileChangedWhileSentLeavesNothing_data()
{
    QTest::addColumn<bool>("keepIncomplete");
    QTest::newRow("removed by the device") << false;
    QTest::newRow("removed here") << true;
}

void TestKvmdUpload::aFileChangedWhileSentLeavesNothing()
{
    QFETCH(bool, keepIncomplete);
    rig->set({{"keep_incomplete", keepIncomplete}});
    rig->fake({{"pause_at", 1048576}});
    const QString path = rig->fileOf(patternOf(32 * 1048576, 5));
    std::optional<Result<MediaUploaded>> got;
    upload(rig->device(), QStringLiteral("changing.img"), rig->opened(path), got);
    QVERIFY(waitUntil([&] { return written(*rig) >= 1048576; }));
    {
        QFile change(path);
        QVERIFY(change.open(QIODevice::Append));
        QCOMPARE(change.write("more"), 4);
    }
    rig->fake({{"resume", true}});
    QVERIFY(waitUntil([&] { return got.has_value(); }));
    QCOMPARE(text(*got), QStringLiteral("disconnected: The image could not be read on the way, and nothing more of it "
                                        "went: It was changed while it was read. Nothing of it is left on the KVM."));
    QVERIFY(rig->images().isEmpty());
}

void TestKvmdUpload::aRefusedWriteSaysWhatIsLeft_data()
{
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QJsonObject>("drive");
    QTest::addColumn<QJsonObject>("afterWrite"); // what another client makes of the storage then
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("left");
    const auto refusal = [](const char* path, int status, const char* message = "") {
        return QJsonObject{{"path", path}, {"status", status}, {"times", 1},
                           {"json", QJsonObject{{"ok", false}, {"result", QJsonObject{{"error", "Error"},
                                                                                     {"error_msg", message}}}}}};
    };
    // A told answer reads the whole body first, and the fake reads at most 1 MiB so.
    const QJsonObject tooSmall{{"size", 300000}, {"free", 64 * 1048576}, {"keep_incomplete", true}};
    QTest::newRow("no room after all")
        << QJsonObject() << tooSmall << QJsonObject()
        << "no_space: The KVM's own storage has not got room for it. Nothing of it is left on the KVM." << 0;
    QTest::newRow("no room, the leftover not removed")
        << refusal("/api/msd/remove", 500) << tooSmall << QJsonObject()
        << "no_space: The KVM's own storage has not got room for it. What was written of it may be on the KVM still "
           "(The KVM did not delete what was written of it (HTTP 500)): delete it there."
        << 1;
    QTest::newRow("no room told") << refusal("/api/msd/write", 507, "No space left on device") << QJsonObject()
                                  << QJsonObject()
                                  << "no_space: The KVM's own storage has not got room for it. Nothing of it is left "
                                     "on the KVM."
                                  << 0;
    QTest::newRow("session refused") << refusal("/api/msd/write", 401) << QJsonObject() << QJsonObject()
                                     << "action_failed: The KVM did not take Zorv's session for the upload: try "
                                        "again. Nothing of it is left on the KVM."
                                     << 0;
    QTest::newRow("forbidden") << refusal("/api/msd/write", 403) << QJsonObject() << QJsonObject()
                               << "action_failed: The KVM did not take Zorv's session for the upload" << 0;
    QTest::newRow("fewer bytes written than sent")
        << QJsonObject{{"path", "/api/msd/write"}, {"status", 200}, {"times", 1},
                       {"json", QJsonObject{{"ok", true},
                                            {"result", QJsonObject{{"image", QJsonObject{{"written", 5}}}}}}}}
        << QJsonObject() << QJsonObject()
        << "action_failed: The KVM did not take the image whole (it says 5 of 700,000 bytes were written). Nothing "
           "of it is left on the KVM."
        << 0;
    QTest::newRow("refused with the device's words")
        << refusal("/api/msd/write", 500, "Disk error") << QJsonObject() << QJsonObject()
        << "action_failed: The KVM did not take the image whole (Disk error). Nothing of it is left on the KVM." << 0;
    const auto left = [](const QJsonValue& complete) {
        return QJsonObject{{"images", QJsonObject{{"refused.img", QJsonObject{{"size", 300000},
                                                                              {"complete", complete}}}}}};
    };
    QTest::newRow("no room, another client completes it")
        << QJsonObject() << tooSmall << left(true)
        << "no_space: The KVM's own storage has not got room for it. It is on the KVM whole all the same (300,000 "
           "bytes), and stays there: delete it there if it is not wanted."
        << 1;
    QTest::newRow("no room, whether whole not said")
        << QJsonObject() << tooSmall << left(QJsonValue())
        << "no_space: The KVM's own storage has not got room for it. It is on the KVM (300,000 bytes), which does "
           "not say whether it is whole, and stays there: delete it there if it is not wanted."
        << 1;
}

void TestKvmdUpload::aRefusedWriteSaysWhatIsLeft()
{
    QFETCH(QJsonObject, told);
    QFETCH(QJsonObject, drive);
    QFETCH(QJsonObject, afterWrite);
    QFETCH(QString, answer);
    QFETCH(int, left);
    if (!drive.isEmpty())
        rig->set(drive);
    if (!told.isEmpty())
        rig->told(told);
    if (!afterWrite.isEmpty())
        rig->fake({{"after", QJsonObject{{"request", "POST /api/msd/write"}, {"change", afterWrite}}}});
    const auto got
        = uploaded(rig->device(), QStringLiteral("refused.img"), rig->opened(rig->fileOf(patternOf(700000, 9))));
    QVERIFY2(text(got).startsWith(answer), qPrintable(text(got)));
    QCOMPARE(rig->images().size(), left);
    QVERIFY(!rig->device().uploadUnderWay());
}

// The device ends the write while the body is still going: it refuses it by its head, its
// storage fills, or it goes away. The body stops there, and the answer says why.
void TestKvmdUpload::aWriteEndedMidBody_data()
{
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QJsonObject>("command"); // of the fake's drive
    QTest::addColumn<QString>("answer");
    const QJsonObject refused{{"ok", false}, {"result", QJsonObject{{"error", "UnauthorizedError"}}}};
    QTest::newRow("refused by its head")
        << QJsonObject{{"path", "/api/msd/write"}, {"status", 401}, {"times", 1}, {"unread", true}, {"json", refused}}
        << QJsonObject()
        << "action_failed: The KVM did not take Zorv's session for the upload: try again. Nothing of it is left on "
           "the KVM.";
    QTest::newRow("storage full on the way")
        << QJsonObject() << QJsonObject{{"set", QJsonObject{{"size", 4194304}, {"free", 134217728}}}}
        << "no_space: The KVM's own storage has not got room for it. Nothing of it is left on the KVM.";
    QTest::newRow("the device goes away")
        << QJsonObject() << QJsonObject{{"drop_at", 4194304}}
        << "dropped: The upload did not get through to the KVM (The device closed the connection). Nothing of it is "
           "left on the KVM.";
}

void TestKvmdUpload::aWriteEndedMidBody()
{
    QFETCH(QJsonObject, told);
    QFETCH(QJsonObject, command);
    QFETCH(QString, answer);
    if (!told.isEmpty())
        rig->told(told);
    if (!command.isEmpty())
        rig->fake(command);
    const qint64 size = 96 * 1048576;
    const auto got = uploaded(rig->device(), QStringLiteral("cut.img"), rig->opened(rig->fileOf(patternOf(size, 4))));
    QCOMPARE(text(got), answer);
    QVERIFY(rig->images().isEmpty());
    QVERIFY(!rig->device().uploadUnderWay());
    const QJsonObject upload = rig->fake().value("uploads").toObject().value("cut.img").toObject();
    QVERIFY(upload.value("received").toInteger() < size);
}

QTEST_GUILESS_MAIN(TestKvmdUpload)
#include "tst_kvmd_upload.moc"
