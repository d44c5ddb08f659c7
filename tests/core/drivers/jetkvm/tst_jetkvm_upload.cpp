// Uploads of real files to the fake JetKVM through JetKvmDevice: a 1 GiB sparse image carried
// whole with its digest, the refusals before anything is sent, stopping while the image goes,
// and what a failure after the JetKVM opened the upload leaves on its storage.
#include "platform/sha256_stream.h"
#include "support/jetkvm_media_rig.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

using zorv::base::Result;
using zorv::core::JetKvmDevice;
using zorv::core::MediaList;
using zorv::core::MediaUploaded;
using namespace zorv::test;

namespace {

constexpr qint64 gib = qint64(1) << 30;

// A sparse file of that size with a few telling bytes at its start, middle and end.
QString sparseImage(const QTemporaryDir& folder, const QString& name, qint64 size)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    for (const qint64 at : {qint64(0), size / 2, size - 8}) {
        if (size >= 16) {
            file.seek(at);
            file.write("JetKVM!\n");
        }
    }
    return path;
}

std::unique_ptr<QIODevice> readerOf(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    file->open(QIODevice::ReadOnly);
    return file;
}

QString digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    zorv::platform::Sha256Stream hash;
    QByteArray block(4194304, Qt::Uninitialized);
    for (qint64 got; (got = file.read(block.data(), block.size())) > 0;)
        hash.add(QByteArrayView(block.constData(), got));
    return QString::fromLatin1(hash.digest().toHex());
}

QByteArray bytesAt(const QString& path, qint64 at)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(at))
        return {};
    return file.read(8);
}

Result<MediaUploaded> uploaded(JetKvmDevice& device, const QString& name, std::unique_ptr<QIODevice> file)
{
    return answerTo<MediaUploaded>([&](auto answer) { device.uploadMedia(name, std::move(file), answer); });
}

} // namespace

class TestJetKvmUpload : public QObject {
    Q_OBJECT

    JetKvmRig rig;
    QTemporaryDir storage;
    QTemporaryDir files;

    QJsonObject fakeStorage() { return rig.read(QStringLiteral("/fake/storage")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(storage.isValid() && files.isValid());
        QVERIFY2(rig.start({}, {QStringLiteral("--storage"), storage.path()}), qPrintable(rig.trouble()));
    }
    void init() { QVERIFY(rig.fresh()); }

    void carriesAnImageWhole();
    void refusedBeforeAnyOfItGoes_data();
    void refusedBeforeAnyOfItGoes();
    void aSecondUploadWaitsForTheFirst();
    void failuresSayWhatIsLeft_data();
    void failuresSayWhatIsLeft();
};

void TestJetKvmUpload::carriesAnImageWhole()
{
    const QString path = sparseImage(files, QStringLiteral("big.img"), gib);
    QVERIFY(!path.isEmpty());
    const QString digest = digestOf(path);
    QVERIFY(rig.set({{"media", QJsonObject{{"space", QJsonObject{{"bytesUsed", 0}, {"bytesFree", 2 * gib}}}}}}));
    const auto device = rig.device();
    QVERIFY(listed(*device).ok());
    QVERIFY(device->mediaWays() && device->mediaWays()->upload);

    std::optional<Result<MediaUploaded>> got;
    QList<qint64> progress;
    device->uploadMedia(QStringLiteral("disk (1).img"), readerOf(path),
                        [&](Result<MediaUploaded> result) { got = std::move(result); });
    QVERIFY(device->uploadUnderWay());
    QCOMPARE(device->uploadUnderWay()->size, gib);
    QCOMPARE(device->uploadUnderWay()->by, QStringLiteral("this PC"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (const auto under = device->uploadUnderWay(); under && (progress.isEmpty() || progress.last() != under->sent))
                progress << under->sent;
            return got.has_value();
        },
        50000));
    QVERIFY2(got->ok(), qPrintable(said(*got)));
    QCOMPARE((*got)->sha256, digest);
    QVERIFY(!device->uploadUnderWay());
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QVERIFY2(progress.size() > 2, "the upload's progress was seen while it went");

    // The JetKVM took exactly these bytes into a sparse file of the image's name.
    const QJsonArray taken = fakeStorage().value("uploads").toArray();
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken[0]["received"].toInteger(), gib);
    QCOMPARE(taken[0]["sha256"].toString(), digest);
    const QString stored = storage.filePath(QStringLiteral("disk (1).img"));
    QCOMPARE(QFileInfo(stored).size(), gib);
    for (const qint64 at : {qint64(0), gib / 2, gib - 8})
        QCOMPARE(bytesAt(stored, at), QByteArray("JetKVM!\n"));
    struct stat held {};
    QCOMPARE(stat(QFile::encodeName(stored).constData(), &held), 0);
    QVERIFY(qint64(held.st_blocks) * 512 < gib / 16);
    QVERIFY(!QFile::exists(stored + QStringLiteral(".incomplete")));

    // Opened on the JetKVM, then the probe of which JetKVM answers and the POST.
    const QStringList seen = rig.seen();
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen[seen.size() - 2], QStringLiteral("GET /device"));
    QVERIFY(seen.last().startsWith(QStringLiteral("POST /storage/upload?uploadId=upload_")));
    QCOMPARE(rig.callsOf(QStringLiteral("startStorageFileUpload")),
             QList<QJsonObject>({QJsonObject{{"filename", "disk (1).img"}, {"size", gib}}}));

    // The listing shows the image whole, with the digest carried.
    const Result<MediaList> after = listed(*device);
    QVERIFY(after.ok());
    const auto image = std::find_if(after->images.begin(), after->images.end(),
                                    [](const auto& image) { return image.id == QStringLiteral("disk (1).img"); });
    QVERIFY(image != after->images.end());
    QCOMPARE(image->sha256, digest);
    QVERIFY(!image->partial);
}

void TestJetKvmUpload::refusedBeforeAnyOfItGoes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QJsonObject>("media");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("asked"); // the JetKVM was asked to open the upload
    const QString badName = QStringLiteral("invalid: An image's name is of letters, digits, spaces and . _ + - ( ) "
                                           "[ ] ~ , (200 at the most), and neither begins nor ends with a space or a "
                                           "dot. Rename the file and upload it again.");
    const QJsonArray stored{storedFile("there.iso", 4096), storedFile("cut.iso.incomplete", 100)};
    QTest::newRow("empty, with a bad name too")
        << "bad/name" << qint64(0) << QJsonObject() << "invalid: An empty file is no image." << false;
    QTest::newRow("name ending in a part's mark") << "a.iso.incomplete" << qint64(10) << QJsonObject() << badName << false;
    QTest::newRow("name ending with a comma") << "a.iso," << qint64(10) << QJsonObject() << badName << false;
    QTest::newRow("listed already")
        << "there.iso" << qint64(10) << QJsonObject{{"files", stored}}
        << "duplicate: there.iso is on the JetKVM's own storage already: delete it first, or upload it under another "
           "name."
        << false;
    QTest::newRow("a part of it listed")
        << "cut.iso" << qint64(10) << QJsonObject{{"files", stored}}
        << "duplicate: A part of an earlier upload of cut.iso is on the JetKVM: delete it in the list first, or "
           "upload it under another name."
        << false;
    QTest::newRow("no room")
        << "new.iso" << qint64(1001) << QJsonObject{{"space", QJsonObject{{"bytesUsed", 0}, {"bytesFree", 1000}}}}
        << "no_space: The JetKVM's own storage has 1,000 bytes free, and the image is 1,001: delete an image there "
           "first."
        << false;
    QTest::newRow("the JetKVM refuses to open it")
        << "new.iso" << qint64(1000) << QJsonObject{{"fail", QJsonObject{{"startStorageFileUpload", "disk error"}}}}
        << "action_failed: disk error" << true;
}

void TestJetKvmUpload::refusedBeforeAnyOfItGoes()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QJsonObject, media);
    QFETCH(QString, failure);
    QFETCH(bool, asked);
    QVERIFY(rig.set({{"media", media}}));
    const QString path = sparseImage(files, QStringLiteral("small.img"), size);
    const auto device = rig.device();
    const Result<MediaUploaded> got = uploaded(*device, name, readerOf(path));
    QCOMPARE(said(got), failure);
    QCOMPARE(rig.callsOf(QStringLiteral("startStorageFileUpload")).size(), asked ? 1 : 0);
    QCOMPARE(rig.callsOf(QStringLiteral("deleteStorageFile")).size(), 0);
    QVERIFY(rig.seen().filter(QStringLiteral("/storage/upload")).isEmpty());
    QVERIFY(!device->uploadUnderWay());
}

void TestJetKvmUpload::aSecondUploadWaitsForTheFirst()
{
    const QString path = sparseImage(files, QStringLiteral("first.img"), 4096);
    const auto device = rig.device();
    std::optional<Result<MediaUploaded>> first;
    device->uploadMedia(QStringLiteral("first.img"), readerOf(path),
                        [&](Result<MediaUploaded> result) { first = std::move(result); });
    const Result<MediaUploaded> second = uploaded(*device, QStringLiteral("second.img"), readerOf(path));
    QCOMPARE(said(second),
             QStringLiteral("busy: first.img is being uploaded to this KVM at this moment. Wait for it to finish."));
    QVERIFY(QTest::qWaitFor([&] { return first.has_value(); }, 30000));
    QVERIFY2(first->ok(), qPrintable(said(*first)));
}

void TestJetKvmUpload::failuresSayWhatIsLeft_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("failure");
    QTest::newRow("the POST refused")
        << "refused"
        << "action_failed: The JetKVM did not take the image (HTTP 500). Nothing of it is left on the JetKVM.";
    QTest::newRow("another JetKVM answers the probe")
        << "another"
        << "another_machine: The upload did not get through to the JetKVM (Another JetKVM answers at this address";
    QTest::newRow("the probe is not answered")
        << "silent" << "timeout: The upload did not get through to the JetKVM (Device did not respond in time).";
    QTest::newRow("stopped while it goes")
        << "stopped" << "devozid:stopped: The upload was stopped before all of it had gone. Nothing of it is left on "
                        "the JetKVM.";
    QTest::newRow("the part cannot be deleted")
        << "undeletable"
        << "action_failed: The JetKVM did not take the image (HTTP 500). What was written of it may be on the JetKVM "
           "still, as lost.img.incomplete (cannot delete): delete it there.";
}

void TestJetKvmUpload::failuresSayWhatIsLeft()
{
    QFETCH(QString, how);
    QFETCH(QString, failure);
    QJsonObject media;
    if (how == QLatin1String("undeletable"))
        media.insert("fail", QJsonObject{{"deleteStorageFile", "cannot delete"}});
    QVERIFY(rig.set({{"media", media}, {"upload", how == QLatin1String("stopped") ? 0 : 500}}));
    const QString path = sparseImage(files, QStringLiteral("lost.img"), how == QLatin1String("stopped") ? gib : 4096);
    // The probe's question waits the transfer time, short here, not the image's long answer time.
    const auto restore = qScopeGuard([this, was = rig.paces] { rig.paces = was; });
    if (how == QLatin1String("silent"))
        rig.paces.wait = 1500;
    const auto device = rig.device(QStringLiteral("test"), how == QLatin1String("another") ? "jetkvm:7866f4329e879f3c182bb4395a5aca4e" : "");
    QVERIFY(listed(*device).ok()); // the connection is open before the JetKVM at the address changes
    if (how == QLatin1String("another"))
        QVERIFY(rig.set({{"device_id", "0f1e2d3c4b5a6978"}, {"upload", 0}}));
    if (how == QLatin1String("silent"))
        QVERIFY(rig.set({{"device", "silent"}, {"upload", 0}}));

    std::optional<Result<MediaUploaded>> got;
    const std::function<void()> stop = device->uploadMedia(
        QStringLiteral("lost.img"), readerOf(path), [&](Result<MediaUploaded> result) { got = std::move(result); });
    if (how == QLatin1String("stopped")) {
        QVERIFY(QTest::qWaitFor([&] { return got || (device->uploadUnderWay() && device->uploadUnderWay()->sent > 0); },
                                30000));
        stop();
    }
    QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
    QVERIFY2(said(*got).startsWith(failure), qPrintable(said(*got)));
    QVERIFY(said(*got).endsWith(QStringLiteral("delete it there.")) || said(*got).endsWith(QStringLiteral("JetKVM.")));
    QCOMPARE(rig.callsOf(QStringLiteral("deleteStorageFile")),
             QList<QJsonObject>({QJsonObject{{"filename", "lost.img.incomplete"}}}));
    const Result<MediaList> after = listed(*device);
    QVERIFY(after.ok());
    QCOMPARE(after->images.size(), how == QLatin1String("undeletable") ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestJetKvmUpload)
#include "tst_jetkvm_upload.moc"
