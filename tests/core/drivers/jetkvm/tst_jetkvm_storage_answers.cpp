#include "core/drivers/jetkvm/jetkvm_storage_answers.h"
#include "core/json/json_value.h"
#include "core/wall/remembered_digests.h"

#include <QtCore/QCryptographicHash>
#include <QtTest/QTest>

using namespace zorv::core;

namespace {

json::Value parsed(const QByteArray& text)
{
    auto value = json::read(text);
    if (!value)
        qFatal("bad fixture %s", text.constData());
    return std::move(value).value();
}

QStringList idsOf(const jetkvm::Files& files)
{
    QStringList ids;
    for (const MediaImage& image : files.images)
        ids << image.id;
    return ids;
}

const QString key = QStringLiteral("jetkvm:0123456789abcdef0123456789abcdef");
const QString digest = QString(64, u'd');

// The stamp a "createdAt" text stands for: the first 6 bytes of its SHA-256.
double stampOf(const QByteArray& text)
{
    const QByteArray hash = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    double number = 0;
    for (int i = 0; i < 6; ++i)
        number = number * 256 + std::uint8_t(hash[i]);
    return number;
}

} // namespace

class TestJetKvmStorageAnswers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void imageNames_data();
    void imageNames();
    void listingShapes_data();
    void listingShapes();
    void listingLimit();
    void listingOrder();
    void sizes_data();
    void sizes();
    void stampsAndDigests();
    void mounted_data();
    void mounted();
    void mountedFromStorage();
    void mountKeys();
    void space_data();
    void space();
    void started_data();
    void started();
    void offerAndFailures();
};

void TestJetKvmStorageAnswers::imageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow("plain") << "debian-12.iso" << true;
    QTest::newRow("every mark") << "a b_c.d,e+f(g)[h]~i-j" << true;
    QTest::newRow("one character") << "a" << true;
    QTest::newRow("200") << QString(200, u'x') << true;
    QTest::newRow("201") << QString(201, u'x') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading space") << " a.iso" << false;
    QTest::newRow("trailing dot") << "a.iso." << false;
    QTest::newRow("leading comma") << ",a" << false;
    QTest::newRow("slash") << "a/b.iso" << false;
    QTest::newRow("not ASCII") << QString::fromUtf8("é.iso") << false;
    QTest::newRow("line feed at end") << "a.iso\n" << false;
    // The ending of an unfinished upload is the listing's business, not the name rule's.
    QTest::newRow("incomplete ending") << "a.iso.incomplete" << true;
}

void TestJetKvmStorageAnswers::imageNames()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    QCOMPARE(jetkvm::isImageName(name), taken);
}

void TestJetKvmStorageAnswers::listingShapes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<bool>("whole");
    QTest::newRow("empty list") << QByteArray(R"({"files":[]})") << QStringList() << 0 << true;
    QTest::newRow("no files") << QByteArray(R"({"items":[]})") << QStringList() << 0 << false;
    QTest::newRow("files not a list") << QByteArray(R"({"files":{}})") << QStringList() << 0 << false;
    QTest::newRow("not an object") << QByteArray(R"([{"filename":"a.iso"}])") << QStringList() << 0 << false;
    QTest::newRow("partial") << QByteArray(R"({"files":[{"filename":"a.iso.incomplete"}]})")
                             << QStringList{"a.iso.incomplete"} << 0 << true;
    QTest::newRow("only the ending") << QByteArray(R"({"files":[{"filename":".incomplete"}]})") << QStringList() << 1
                                     << true;
    QTest::newRow("name breaks the rule") << QByteArray(R"({"files":[{"filename":" a.iso"},{"filename":"b.iso"}]})")
                                          << QStringList{"b.iso"} << 1 << true;
    QTest::newRow("name a number") << QByteArray(R"({"files":[{"filename":5},{"filename":"b.iso"}]})")
                                   << QStringList{"b.iso"} << 1 << false;
    QTest::newRow("element not an object") << QByteArray(R"({"files":["a.iso"]})") << QStringList() << 1 << false;
    QTest::newRow("last member wins") << QByteArray(R"({"files":[{"filename":"a.iso","filename":"b.iso"}]})")
                                      << QStringList{"b.iso"} << 0 << true;
}

void TestJetKvmStorageAnswers::listingShapes()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, ids);
    QFETCH(int, leftOut);
    QFETCH(bool, whole);
    const RememberedDigests memory;
    const jetkvm::Files files = jetkvm::readFiles(parsed(answer), memory, key);
    QCOMPARE(idsOf(files), ids);
    QCOMPARE(files.leftOut, leftOut);
    QCOMPARE(files.whole, whole);
    QCOMPARE(files.entries.size(), ids.size());
    for (const MediaImage& image : files.images) {
        QVERIFY(files.entries.contains(image.id));
        QCOMPARE(image.partial, image.id.endsWith(u".incomplete"));
        QCOMPARE(image.name, image.partial ? image.id.chopped(11) : image.id);
        QVERIFY(image.where.isEmpty());
    }
}

void TestJetKvmStorageAnswers::listingLimit()
{
    QByteArray answer = "{\"files\":[";
    for (int i = 0; i < 2001; ++i)
        answer += (i ? ",{\"filename\":\"f" : "{\"filename\":\"f") + QByteArray::number(i) + ".iso\"}";
    answer += "]}";
    const RememberedDigests memory;
    const jetkvm::Files files = jetkvm::readFiles(parsed(answer), memory, key);
    QCOMPARE(files.images.size(), 2000);
    QCOMPARE(files.leftOut, 1);
    QCOMPARE(files.whole, false);
    QVERIFY(!files.entries.contains(QStringLiteral("f2000.iso")));
}

void TestJetKvmStorageAnswers::listingOrder()
{
    const RememberedDigests memory;
    for (const QByteArray& answer :
         {QByteArray(R"({"files":[{"filename":"beta.iso"},{"filename":"alpha.iso.incomplete"},{"filename":"Alpha.iso"}]})"),
          QByteArray(R"({"files":[{"filename":"alpha.iso.incomplete"},{"filename":"Alpha.iso"},{"filename":"beta.iso"}]})")}) {
        const jetkvm::Files files = jetkvm::readFiles(parsed(answer), memory, key);
        QCOMPARE(idsOf(files), (QStringList{"Alpha.iso", "alpha.iso.incomplete", "beta.iso"}));
    }
    // Two complete images of the same folded name keep the listed order, either way round.
    const jetkvm::Files same = jetkvm::readFiles(
        parsed(R"({"files":[{"filename":"b.iso"},{"filename":"A.iso"},{"filename":"a.iso"}]})"), memory, key);
    QCOMPARE(idsOf(same), (QStringList{"A.iso", "a.iso", "b.iso"}));
    const jetkvm::Files turned = jetkvm::readFiles(
        parsed(R"({"files":[{"filename":"a.iso"},{"filename":"b.iso"},{"filename":"A.iso"}]})"), memory, key);
    QCOMPARE(idsOf(turned), (QStringList{"a.iso", "A.iso", "b.iso"}));
    // Folded, not lower-cased alone: "_" (0x5F) sorts before "a" but after "A".
    const jetkvm::Files marks = jetkvm::readFiles(
        parsed(R"({"files":[{"filename":"B.iso"},{"filename":"_.iso"}]})"), memory, key);
    QCOMPARE(idsOf(marks), (QStringList{"_.iso", "B.iso"}));
}

void TestJetKvmStorageAnswers::sizes_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<qint64>("taken"); // -1: none
    QTest::newRow("whole") << QByteArray("4096") << qint64(4096);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("exponent") << QByteArray("1e3") << qint64(1000);
    QTest::newRow("2^50") << QByteArray("1125899906842624") << qint64(1125899906842624);
    QTest::newRow("2^50 + 1") << QByteArray("1125899906842625") << qint64(-1);
    QTest::newRow("negative") << QByteArray("-1") << qint64(-1);
    QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
    QTest::newRow("huge") << QByteArray("1e308") << qint64(-1);
    QTest::newRow("text") << QByteArray("\"4096\"") << qint64(-1);
}

void TestJetKvmStorageAnswers::sizes()
{
    QFETCH(QByteArray, size);
    QFETCH(qint64, taken);
    const RememberedDigests memory;
    const jetkvm::Files files =
        jetkvm::readFiles(parsed(R"({"files":[{"filename":"a.iso","size":)" + size + "}]}"), memory, key);
    QCOMPARE(files.images.size(), 1);
    const std::optional<std::int64_t> expected = taken < 0 ? std::nullopt : std::optional<std::int64_t>(taken);
    QCOMPARE(files.images[0].size, expected);
    QCOMPARE(files.entries.value(QStringLiteral("a.iso")).size, expected);
}

// A remembered digest is shown for a complete image whose size and stamp still match; the
// stamp stands for the "createdAt" text as one line.
void TestJetKvmStorageAnswers::stampsAndDigests()
{
    RememberedDigests memory;
    const double stamp = stampOf("2025-01-02 03:04:05");
    memory.remember(key, QStringLiteral("a.iso"), digest, 10, stamp);
    memory.remember(key, QStringLiteral("b.iso"), digest, 10, std::nullopt);
    memory.remember(key, QStringLiteral("c.iso"), digest, 10, stamp);
    const jetkvm::Files files = jetkvm::readFiles(parsed(R"({"files":[
        {"filename":"a.iso","size":10,"createdAt":"  2025-01-02\t03:04:05 "},
        {"filename":"b.iso","size":10},
        {"filename":"c.iso","size":11,"createdAt":"2025-01-02 03:04:05"},
        {"filename":"c.iso.incomplete","size":10,"createdAt":"2025-01-02 03:04:05"},
        {"filename":"d.iso","createdAt":1700000000}]})"),
                                                  memory, key);
    QCOMPARE(idsOf(files), (QStringList{"a.iso", "b.iso", "c.iso", "c.iso.incomplete", "d.iso"}));
    QCOMPARE(files.images[0].sha256, digest);
    QCOMPARE(files.images[1].sha256, digest);
    QCOMPARE(files.images[2].sha256, QString()); // another size
    QCOMPARE(files.images[3].sha256, QString()); // partial
    QCOMPARE(files.entries.value(QStringLiteral("a.iso")).stamp, std::optional<double>(stamp));
    QCOMPARE(files.entries.value(QStringLiteral("b.iso")).stamp, std::nullopt);
    QCOMPARE(files.entries.value(QStringLiteral("d.iso")).stamp, std::optional<double>(stampOf("1700000000")));
    // A name listed twice: both are shown, the later one's size and stamp are kept.
    const jetkvm::Files twice = jetkvm::readFiles(
        parsed(R"({"files":[{"filename":"b.iso","size":10},{"filename":"b.iso","size":12}]})"), memory, key);
    QCOMPARE(twice.images.size(), 2);
    QCOMPARE(twice.images[0].sha256, digest);
    QCOMPARE(twice.entries.size(), 1);
    QCOMPARE(twice.entries.value(QStringLiteral("b.iso")).size, std::optional<std::int64_t>(12));
    // Another storage key finds nothing.
    const jetkvm::Files elsewhere =
        jetkvm::readFiles(parsed(R"({"files":[{"filename":"b.iso","size":10}]})"), memory, QStringLiteral("jetkvm:1"));
    QCOMPARE(elsewhere.images[0].sha256, QString());
}

void TestJetKvmStorageAnswers::mounted_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("imageOpening"); // the image id, or how it opens
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<bool>("readOnly");
    const QString notRead = QStringLiteral("(not read)/");
    QTest::newRow("text") << QByteArray(R"("Storage")") << notRead
                          << "what is in its drive, which the JetKVM does not say in a shape Zorv reads" << "" << false;
    QTest::newRow("source in lower case")
        << QByteArray(R"({"source":"storage","mode":"CDROM","filename":"a.iso"})") << notRead
        << "what is in its drive, which the JetKVM does not say where it comes from" << "" << false;
    QTest::newRow("no source") << QByteArray(R"({"mode":"CDROM"})") << notRead
                               << "what is in its drive, which the JetKVM does not say where it comes from" << ""
                               << false;
    QTest::newRow("storage") << QByteArray(R"({"source":"Storage","mode":"CDROM","filename":"a.iso"})") << "a.iso"
                             << "a.iso" << "cd" << true;
    QTest::newRow("disk") << QByteArray(R"({"source":"Storage","mode":"Disk","filename":"a.img"})") << "a.img"
                          << "a.img" << "disk" << true;
    QTest::newRow("other mode") << QByteArray(R"({"source":"Storage","mode":"cdrom","filename":"a.img"})") << "a.img"
                                << "a.img" << "" << true;
    QTest::newRow("name breaks the rule")
        << QByteArray(R"({"source":"Storage","mode":"CDROM","filename":"../x\ny.iso"})") << "(name not read: "
        << "../x y.iso" << "cd" << true;
    QTest::newRow("name missing") << QByteArray(R"({"source":"Storage","mode":"CDROM"})") << "(name not read: "
                                  << "an image" << "cd" << true;
    QTest::newRow("address") << QByteArray(R"({"source":"HTTP","mode":"CDROM","url":"x/a.iso"})")
                             << "(an address)/" << "an image from an address, mounted at the JetKVM's own page" << "cd"
                             << true;
    QTest::newRow("browser") << QByteArray(R"({"source":"WebRTC","mode":"Disk","filename":"a.iso"})") << "(a browser)/"
                             << "an image from a browser, mounted at the JetKVM's own page" << "disk" << true;
}

void TestJetKvmStorageAnswers::mounted()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, imageOpening);
    QFETCH(QString, name);
    QFETCH(QString, drive);
    QFETCH(bool, readOnly);
    const RememberedDigests memory;
    const std::optional<MountedMedia> mounted = jetkvm::readMounted(parsed(answer), {}, memory, key);
    QVERIFY(mounted);
    QVERIFY2(mounted->image.startsWith(imageOpening), qPrintable(mounted->image));
    QCOMPARE(mounted->name, name);
    QCOMPARE(mounted->drive, drive);
    QCOMPARE(mounted->read_only, readOnly);
    QVERIFY(mounted->where.isEmpty() && mounted->by.isEmpty() && !mounted->first && !mounted->at);
    // What the marker carries is the mount's key and nothing of the address or file.
    if (imageOpening.endsWith(u'/') && imageOpening != u"(not read)/")
        QCOMPARE(mounted->image, imageOpening + jetkvm::mountKey(parsed(answer)));
    if (imageOpening == u"(name not read: ")
        QCOMPARE(mounted->image, "(name not read: " + jetkvm::mountKey(parsed(answer)) + ")/");
}

void TestJetKvmStorageAnswers::mountedFromStorage()
{
    const RememberedDigests empty;
    QCOMPARE(jetkvm::readMounted(parsed("null"), {}, empty, key), std::nullopt);

    RememberedDigests memory;
    memory.remember(key, QStringLiteral("a.iso"), digest, 10, 5.0);
    const json::Value answer = parsed(R"({"source":"Storage","mode":"CDROM","filename":"a.iso"})");
    QVERIFY(jetkvm::fromStorage(answer));
    QVERIFY(!jetkvm::fromStorage(parsed(R"({"source":"HTTP"})")));
    QVERIFY(!jetkvm::fromStorage(parsed(R"("Storage")")));
    jetkvm::Entries entries;
    entries.insert(QStringLiteral("a.iso"), jetkvm::SizeAndStamp{10, 5.0});
    QCOMPARE(jetkvm::readMounted(answer, entries, memory, key)->sha256, digest);
    entries.insert(QStringLiteral("a.iso"), jetkvm::SizeAndStamp{10, 6.0});
    QCOMPARE(jetkvm::readMounted(answer, entries, memory, key)->sha256, QString());
    QCOMPARE(jetkvm::readMounted(answer, {}, memory, key)->sha256, QString());
}

void TestJetKvmStorageAnswers::mountKeys()
{
    const QByteArray http = R"({"source":"HTTP","url":"10.0.0.9/secret.iso","mode":"CDROM","size":5})";
    const QString first = jetkvm::mountKey(parsed(http));
    QCOMPARE(first.size(), 16);
    QVERIFY(QRegularExpression(QStringLiteral("\\A[0-9a-f]{16}\\z")).match(first).hasMatch());
    QCOMPARE(jetkvm::mountKey(parsed(http)), first);
    // Members in another order, or written again, are the same mount.
    QCOMPARE(jetkvm::mountKey(parsed(R"({"size":5,"mode":"CDROM","url":"10.0.0.9/secret.iso","source":"HTTP"})")),
             first);
    QStringList keys{first};
    for (const QByteArray& other :
         {QByteArray(R"({"source":"HTTP","url":"10.0.0.9/other.iso","mode":"CDROM","size":5})"),
          QByteArray(R"({"source":"HTTP","url":"10.0.0.9/secret.iso","mode":"CDROM","size":5.000001})"),
          QByteArray(R"({"source":"HTTP","url":"10.0.0.9/secret.iso","mode":"CDROM","size":"5"})"),
          QByteArray(R"({"source":"HTTP","url":"10.0.0.9/secret.iso","mode":"CDROM"})"),
          QByteArray(R"({"source":"HTTP","url":"10.0.0.9/secret.iso","mode":"CDROM","size":null})"),
          // The pieces are written with their lengths, so that moving text from one field to
          // the next makes another key.
          QByteArray(R"({"source":"HTTP","url":"10.0.0.9/secret.isotCDROM","mode":"","size":5})"),
          QByteArray("[]")}) {
        const QString made = jetkvm::mountKey(parsed(other));
        QVERIFY2(!keys.contains(made), other.constData());
        keys << made;
    }
    QCOMPARE(jetkvm::mountKey(parsed("[]")), jetkvm::mountKey(parsed("7")));
}

void TestJetKvmStorageAnswers::space_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("used"); // -1: none
    QTest::addColumn<qint64>("free");
    QTest::newRow("both") << QByteArray(R"({"bytesUsed":100,"bytesFree":2000})") << qint64(100) << qint64(2000);
    QTest::newRow("2^60") << QByteArray(R"({"bytesUsed":1152921504606846976,"bytesFree":0})")
                          << qint64(1152921504606846976) << qint64(0);
    // 2^60 + 256: the next number a double holds above 2^60.
    QTest::newRow("past 2^60") << QByteArray(R"({"bytesUsed":1152921504606847232,"bytesFree":1})") << qint64(-1)
                               << qint64(1);
    QTest::newRow("each alone") << QByteArray(R"({"bytesUsed":-5,"bytesFree":"7"})") << qint64(-1) << qint64(-1);
    QTest::newRow("not an object") << QByteArray("[1,2]") << qint64(-1) << qint64(-1);
}

void TestJetKvmStorageAnswers::space()
{
    QFETCH(QByteArray, answer);
    QFETCH(qint64, used);
    QFETCH(qint64, free);
    const jetkvm::Space space = jetkvm::readSpace(parsed(answer));
    QCOMPARE(space.used, used < 0 ? std::nullopt : std::optional<std::int64_t>(used));
    QCOMPARE(space.free, free < 0 ? std::nullopt : std::optional<std::int64_t>(free));
}

void TestJetKvmStorageAnswers::started_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("fromZero");
    QTest::addColumn<QString>("channel"); // empty: none
    const QByteArray id = "upload_0123abcd-0123-4567-89ab-0123456789ab";
    QTest::newRow("fresh") << QByteArray(R"({"alreadyUploadedBytes":0,"dataChannel":")" + id + "\"}") << true
                           << QString::fromLatin1(id);
    QTest::newRow("zero written 0.0") << QByteArray(R"({"alreadyUploadedBytes":0.0,"dataChannel":")" + id + "\"}")
                                      << true << QString::fromLatin1(id);
    QTest::newRow("part uploaded") << QByteArray(R"({"alreadyUploadedBytes":5,"dataChannel":")" + id + "\"}") << false
                                   << QString();
    QTest::newRow("zero as text") << QByteArray(R"({"alreadyUploadedBytes":"0","dataChannel":")" + id + "\"}")
                                  << false << QString();
    QTest::newRow("upper-case digits")
        << QByteArray(R"({"alreadyUploadedBytes":0,"dataChannel":"upload_0123ABCD-0123-4567-89ab-0123456789ab"})") << true
        << QString();
    QTest::newRow("line feed after") << QByteArray(R"({"alreadyUploadedBytes":0,"dataChannel":")" + id + "\\n\"}")
                                     << true << QString();
    QTest::newRow("no channel") << QByteArray(R"({"alreadyUploadedBytes":0})") << true << QString();
    QTest::newRow("not an object") << QByteArray("0") << false << QString();
}

void TestJetKvmStorageAnswers::started()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, fromZero);
    QFETCH(QString, channel);
    const jetkvm::Started started = jetkvm::readStarted(parsed(answer));
    QCOMPARE(started.fromZero, fromZero);
    QCOMPARE(started.channel, channel.isEmpty() ? std::nullopt : std::optional<QString>(channel));
}

void TestJetKvmStorageAnswers::offerAndFailures()
{
    const MediaOffers offers = jetkvm::mediaOffer(true);
    QCOMPARE(offers.drives, (QStringList{"cd", "disk"}));
    QVERIFY(offers.boot.isEmpty() && offers.writable.isEmpty());
    QVERIFY(offers.restart && offers.upload && offers.deletes && offers.drops_input);
    QCOMPARE(offers.where, QStringLiteral("device"));
    QVERIFY(!jetkvm::mediaOffer(false).restart);

    const auto notWhole = jetkvm::listNotWhole(QStringLiteral("whether %1 is there cannot be told"));
    QCOMPARE(notWhole.code, std::string("bad_response"));
    QCOMPARE(notWhole.messageText(),
             QStringLiteral("The JetKVM's list of its own storage could not be read whole (it is in no shape Zorv "
                            "reads, or longer than the 2,000 entries Zorv reads), so whether %1 is there cannot be "
                            "told: look at it on its own page."));
    QCOMPARE(jetkvm::driveNotRead().code, std::string("bad_response"));
    QCOMPARE(jetkvm::driveNotRead().messageText(),
             QStringLiteral("The JetKVM does not say what is in its drive in a shape Zorv reads: look at it on its own "
                            "page."));

    const auto dropped = jetkvm::mediaFailure(zorv::base::Error("dropped", "The device closed the connection"));
    QCOMPARE(dropped.code, std::string("action_failed"));
    QCOMPARE(dropped.messageText(), QStringLiteral("It was not done: The device closed the connection"));
    const zorv::base::Error timeout("timeout", "The JetKVM did not answer in time; it may have been done");
    QCOMPARE(jetkvm::mediaFailure(timeout), timeout);
}

QTEST_GUILESS_MAIN(TestJetKvmStorageAnswers)
#include "tst_jetkvm_storage_answers.moc"
