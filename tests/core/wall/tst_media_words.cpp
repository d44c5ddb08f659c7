// The media words and names that the drivers share, and the memory of carried digests.
#include "core/wall/media_records.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"

#include <QtTest/QTest>

using namespace zorv::core;

class TestMediaWords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grouped_data();
    void grouped();
    void finalDot();
    void unreadNames_data();
    void unreadNames();
    void wording_data();
    void wording();
    void imageNames_data();
    void imageNames();
    void recallNeedsTheSameSizeAndTime_data();
    void recallNeedsTheSameSizeAndTime();
    void theOldestWrittenIsForgottenFirst();
    void forgetting();
};

void TestMediaWords::grouped_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0";
    QTest::newRow("999") << qint64(999) << "999";
    QTest::newRow("1000") << qint64(1000) << "1,000";
    QTest::newRow("2000") << qint64(2000) << "2,000";
    QTest::newRow("614400") << qint64(614400) << "614,400";
    QTest::newRow("1234567") << qint64(1234567) << "1,234,567";
    QTest::newRow("-1234") << qint64(-1234) << "-1,234";
    QTest::newRow("-999") << qint64(-999) << "-999";
    QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << "-9,223,372,036,854,775,808";
}

void TestMediaWords::grouped()
{
    QFETCH(qint64, number);
    QFETCH(QString, text);
    QCOMPARE(groupedNumber(number), text);
}

void TestMediaWords::finalDot()
{
    QCOMPARE(withoutFinalDot(QStringLiteral("Done..")), QStringLiteral("Done."));
    QCOMPARE(withoutFinalDot(QStringLiteral("Done")), QStringLiteral("Done"));
    QCOMPARE(withoutFinalDot(QString()), QString());
}

void TestMediaWords::unreadNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unread");
    QTest::newRow("made") << unreadNameMarker(QStringLiteral("0123456789abcdef")) << true;
    QTest::newRow("empty identifier") << unreadNameMarker(QString()) << true;
    QTest::newRow("no closing") << "(name not read: x)" << false;
    QTest::newRow("capital") << "(Name not read: x)/" << false;
    QTest::newRow("drive not read") << QString::fromUtf16(unreadDriveImage) << false;
    QTest::newRow("plain") << "a.iso" << false;
}

void TestMediaWords::unreadNames()
{
    QFETCH(QString, name);
    QFETCH(bool, unread);
    QCOMPARE(isUnreadName(name), unread);
}

void TestMediaWords::wording_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("words");
    const QString marker = unreadNameMarker(QStringLiteral("x"));
    QTest::newRow("marker named an image") << marker << "an image" << "An image";
    QTest::newRow("same image and name") << "an image from A" << "an image from A" << "an image from A";
    QTest::newRow("an image from") << marker << "an image from the share" << "An image from the share";
    QTest::newRow("unread drive") << QString::fromUtf16(unreadDriveImage)
                                  << "what is in its drive, which the KVM does not say"
                                  << "What is in its drive, which the KVM does not say";
    QTest::newRow("another name") << marker << "an imagery" << "an imagery";
    QTest::newRow("plain name") << "a.iso" << "a.iso" << "a.iso";
}

void TestMediaWords::wording()
{
    QFETCH(QString, image);
    QFETCH(QString, name);
    QFETCH(QString, words);
    MountedMedia mounted;
    mounted.image = image;
    mounted.name = name;
    QCOMPARE(imageWording(mounted), words);
}

void TestMediaWords::imageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fits");
    QTest::newRow("plain") << "debian 12.iso" << true;
    QTest::newRow("one character") << "a" << true;
    QTest::newRow("brackets") << "[x](1)~+_-,.y" << true;
    QTest::newRow("200") << QString(200, u'a') << true;
    QTest::newRow("201") << QString(201, u'a') << false;
    QTest::newRow("leading dot") << ".hidden" << false;
    QTest::newRow("trailing space") << "a.iso " << false;
    QTest::newRow("trailing comma") << "a," << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("incomplete") << "a.iso.incomplete" << false;
    QTest::newRow("outside ASCII") << QString::fromUtf16(u"caf\u00e9.iso") << false;
    QTest::newRow("empty") << "" << false;
}

void TestMediaWords::imageNames()
{
    QFETCH(QString, name);
    QFETCH(bool, fits);
    QCOMPARE(isImageName(name), fits);
}

void TestMediaWords::recallNeedsTheSameSizeAndTime_data()
{
    QTest::addColumn<std::optional<double>>("remembered");
    QTest::addColumn<std::optional<qint64>>("size");
    QTest::addColumn<std::optional<double>>("listed");
    QTest::addColumn<bool>("recalled");
    const std::optional<double> none;
    QTest::newRow("same") << std::optional<double>(17.5) << std::optional<qint64>(10) << std::optional<double>(17.5)
                          << true;
    QTest::newRow("no times") << none << std::optional<qint64>(10) << none << true;
    QTest::newRow("no size") << none << std::optional<qint64>() << none << false;
    QTest::newRow("other size") << none << std::optional<qint64>(11) << none << false;
    QTest::newRow("time listed only") << none << std::optional<qint64>(10) << std::optional<double>(1) << false;
    QTest::newRow("time remembered only") << std::optional<double>(1) << std::optional<qint64>(10) << none << false;
    QTest::newRow("other time") << std::optional<double>(1) << std::optional<qint64>(10) << std::optional<double>(2)
                                << false;
}

void TestMediaWords::recallNeedsTheSameSizeAndTime()
{
    QFETCH(std::optional<double>, remembered);
    QFETCH(std::optional<qint64>, size);
    QFETCH(std::optional<double>, listed);
    QFETCH(bool, recalled);
    RememberedDigests digests;
    digests.remember(QStringLiteral("https://kvm"), QStringLiteral("a.iso"), QStringLiteral("ab"), 10, remembered);
    QCOMPARE(digests.recall(QStringLiteral("https://kvm"), QStringLiteral("a.iso"), size, listed),
             recalled ? QStringLiteral("ab") : QString());
    // The key is the device and the name together.
    QCOMPARE(digests.recall(QStringLiteral("https://other"), QStringLiteral("a.iso"), size, listed), QString());
}

void TestMediaWords::theOldestWrittenIsForgottenFirst()
{
    RememberedDigests digests;
    const QString device = QStringLiteral("https://kvm");
    const auto name = [](int n) { return QStringLiteral("image %1").arg(n); };
    for (int n = 0; n < RememberedDigests::most; ++n)
        digests.remember(device, name(n), QString::number(n), n, std::nullopt);
    // Writing the first again makes the second the oldest.
    digests.remember(device, name(0), QStringLiteral("again"), 0, std::nullopt);
    digests.remember(device, name(RememberedDigests::most), QStringLiteral("last"), 1, std::nullopt);
    QCOMPARE(digests.count(), RememberedDigests::most);
    QCOMPARE(digests.recall(device, name(0), 0, std::nullopt), QStringLiteral("again"));
    QCOMPARE(digests.recall(device, name(1), 1, std::nullopt), QString());
    QCOMPARE(digests.recall(device, name(2), 2, std::nullopt), QStringLiteral("2"));
    QCOMPARE(digests.recall(device, name(RememberedDigests::most), 1, std::nullopt), QStringLiteral("last"));
}

void TestMediaWords::forgetting()
{
    const QString device = QStringLiteral("https://kvm.forgetting");
    rememberDigest(device, QStringLiteral("a.iso"), QStringLiteral("ab"), 3, 1.0);
    QCOMPARE(recallDigest(device, QStringLiteral("a.iso"), 3, 1.0), QStringLiteral("ab"));
    forgetDigest(device, QStringLiteral("a.iso"));
    QCOMPARE(recallDigest(device, QStringLiteral("a.iso"), 3, 1.0), QString());
}

QTEST_GUILESS_MAIN(TestMediaWords)
#include "tst_media_words.moc"
