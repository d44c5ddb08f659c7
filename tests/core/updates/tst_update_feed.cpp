#include "core/updates/update_feed.h"

#include "support/feed_signer.h"
#include "tests/build_paths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using namespace zorv::core;
using zorv::test::FeedSigner;

namespace {

using Change = std::pair<QString, QByteArray>; // a member and its raw JSON value; null = left out
using Changes = QList<Change>;

const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
const QByteArray goodDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const QByteArray releasePath = "https://github.com/zorv/desktop/releases/download/v0.3.0/";

QList<Change> goodRelease()
{
    return {
        {"schema", "1"},
        {"product", "\"zorv-desktop\""},
        {"platform", "\"linux-x64-setup\""},
        {"channel", "\"stable\""},
        {"version", "\"0.3.0\""},
        {"notes", "\"Faster walls.\""},
        {"published", "\"2026-03-01T11:00:00Z\""},
        {"expires", "\"2026-03-15T11:00:00Z\""},
        {"package", '"' + releasePath + "zorv-0.3.0-linux-x64-setup.tar.gz\""},
        {"sha256", '"' + goodDigest + '"'},
        {"bytes", "12345678"},
    };
}

// The good release with the changes made: a member changed in place, left out (null) or
// added at the end (a key it does not have, or "+key" for a second member of that key).
QByteArray payloadWith(const Changes& changes)
{
    auto members = goodRelease();
    for (const auto& [key, raw] : changes) {
        if (key.startsWith(QLatin1Char('+'))) {
            members.append({key.mid(1), raw});
            continue;
        }
        auto at = std::find_if(members.begin(), members.end(), [&](const Change& m) { return m.first == key; });
        if (at == members.end())
            members.append({key, raw});
        else if (raw.isNull())
            members.erase(at);
        else
            at->second = raw;
    }
    QByteArray text = "{";
    for (const auto& [key, raw] : std::as_const(members))
        text += (text.size() > 1 ? "," : "") + ('"' + key.toUtf8() + "\":") + raw;
    return text + '}';
}

QByteArray quoted(const QByteArray& text) { return '"' + text + '"'; }

} // namespace

class UpdateFeedTest : public QObject {
    Q_OBJECT

    FeedSigner signer;

    static void expectRefused(const zorv::base::Result<UpdateOffer>& read)
    {
        QVERIFY(!read.ok());
        QCOMPARE(read.error().codeText(), QStringLiteral("update:release"));
        QCOMPARE(read.error().messageText(),
                 QStringLiteral("The update information is invalid, expired or not signed by Zorv."));
    }

private Q_SLOTS:
    void aGoodFeedGivesItsOffer()
    {
        const auto read = readFeed(signer.document(payloadWith({})), signer.publicKey(), now, Packaging::setup,
                                   Processor::x64);
        QVERIFY(read.ok());
        QCOMPARE(read->version, QStringLiteral("0.3.0"));
        QCOMPARE(read->notes, QStringLiteral("Faster walls."));
        QCOMPARE(read->published, QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC));
        QCOMPARE(read->expires, QDateTime(QDate(2026, 3, 15), QTime(11, 0), Qt::UTC));
        QCOMPARE(read->package.toString(), QString::fromLatin1(releasePath + "zorv-0.3.0-linux-x64-setup.tar.gz"));
        QCOMPARE(read->bytes, std::int64_t(12345678));
        QCOMPARE(read->sha256, QByteArray::fromHex(goodDigest));
    }

    // Each row breaks one rule of the release (or stands just inside it), in a document that
    // is otherwise good and well signed.
    void everyReleaseRuleHolds_data()
    {
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<bool>("passes");
        const auto row = [](const char* name, Changes changes, bool passes) {
            QTest::newRow(name) << changes << passes;
        };
        row("schema 2", {{"schema", "2"}}, false);
        row("schema 1.0", {{"schema", "1.0"}}, false);
        row("schema as text", {{"schema", "\"1\""}}, false);
        row("no schema", {{"schema", {}}}, false);
        row("bytes 1e3", {{"bytes", "1e3"}}, false);
        row("bytes 12.0", {{"bytes", "12.0"}}, false);
        row("bytes 0", {{"bytes", "0"}}, false);
        row("bytes 1", {{"bytes", "1"}}, true);
        row("bytes 1073741824", {{"bytes", "1073741824"}}, true);
        row("bytes 1073741825", {{"bytes", "1073741825"}}, false);
        row("no bytes", {{"bytes", {}}}, false);
        row("another product", {{"product", "\"zorv\""}}, false);
        row("the Windows platform", {{"platform", "\"windows-x64-setup\""}}, false);
        row("another processor", {{"platform", "\"linux-arm64-setup\""}}, false);
        row("another packaging", {{"platform", "\"linux-x64-portable\""}}, false);
        row("platform in capitals", {{"platform", "\"Linux-x64-setup\""}}, false);
        row("beta channel", {{"channel", "\"beta\""}}, false);
        row("no channel", {{"channel", {}}}, false);
        row("version 1.02.3", {{"version", "\"1.02.3\""}}, false);
        row("version 1.2", {{"version", "\"1.2\""}}, false);
        row("version 1.2.3.4", {{"version", "\"1.2.3.4\""}}, false);
        row("version 1.2.70000", {{"version", "\"1.2.70000\""}}, false);
        row("version 0.0.0", {{"version", "\"0.0.0\""}}, true);
        row("version 65535.0.1", {{"version", "\"65535.0.1\""}}, true);
        row("version as a number", {{"version", "1"}}, false);
        row("notes of 16000 units", {{"notes", quoted(QByteArray(16000, 'n'))}}, true);
        row("notes of 16001 units", {{"notes", quoted(QByteArray(15999, 'n') + "\xF0\x9F\x98\x80")}}, false);
        row("no notes", {{"notes", {}}}, true);
        row("notes as a number", {{"notes", "7"}}, true);
        row("published 300 s ahead", {{"published", "\"2026-03-01T12:05:00Z\""}}, true);
        row("published 301 s ahead", {{"published", "\"2026-03-01T12:05:01Z\""}}, false);
        row("published with a fraction", {{"published", "\"2026-03-01T11:00:00.000Z\""}}, false);
        row("published with an offset", {{"published", "\"2026-03-01T11:00:00+00:00\""}}, false);
        row("published without Z", {{"published", "\"2026-03-01T11:00:00\""}}, false);
        row("published on 30 February", {{"published", "\"2026-02-30T11:00:00Z\""}}, false);
        row("published without seconds", {{"published", "\"2026-03-01T11:00Z\""}}, false);
        row("no published", {{"published", {}}}, false);
        row("expires now", {{"expires", "\"2026-03-01T12:00:00Z\""}}, false);
        row("expires a second from now", {{"expires", "\"2026-03-01T12:00:01Z\""}}, true);
        row("expires 31 days after published", {{"expires", "\"2026-04-01T11:00:00Z\""}}, true);
        row("expires a second later", {{"expires", "\"2026-04-01T11:00:01Z\""}}, false);
        row("expires before published", {{"published", "\"2026-03-01T12:04:00Z\""}, {"expires", "\"2026-03-01T12:03:00Z\""}},
            false);
        row("expires as published", {{"published", "\"2026-03-01T12:04:00Z\""}, {"expires", "\"2026-03-01T12:04:00Z\""}},
            false);
        row("package ending in capitals", {{"package", quoted(releasePath + "ZORV-0.3.0-LINUX-X64-SETUP.TAR.GZ")}}, true);
        row("package ending written encoded", {{"package", quoted(releasePath + "zorv%2Dsetup%2Etar.gz")}}, true);
        row("package of another packaging", {{"package", quoted(releasePath + "zorv-0.3.0-linux-x64.deb")}}, false);
        row("package tarball not for setup", {{"package", quoted(releasePath + "zorv-0.3.0-linux-x64.tar.gz")}}, false);
        row("package with a query", {{"package", quoted(releasePath + "zorv-setup.tar.gz?x=1")}}, false);
        row("package with a fragment", {{"package", quoted(releasePath + "zorv-setup.tar.gz#x")}}, false);
        row("package with a user", {{"package", "\"https://me@github.com/z/d/releases/download/v/zorv-setup.tar.gz\""}},
            false);
        row("package over http", {{"package", "\"http://github.com/z/d/releases/download/v/zorv-setup.tar.gz\""}}, false);
        row("package on a port", {{"package", "\"https://updates.example:8443/zorv-setup.tar.gz\""}}, true);
        row("package with a space", {{"package", "\"https://updates.example/zorv setup-setup.tar.gz\""}}, false);
        row("package of 2049 characters",
            {{"package", quoted("https://updates.example/" + QByteArray(2049 - 24 - 13, 'a') + "-setup.tar.gz")}}, false);
        row("package of 2048 characters",
            {{"package", quoted("https://updates.example/" + QByteArray(2048 - 24 - 13, 'a') + "-setup.tar.gz")}}, true);
        row("no package", {{"package", {}}}, false);
        row("digest in capitals", {{"sha256", quoted(goodDigest.toUpper())}}, false);
        row("digest of 63 digits", {{"sha256", quoted(goodDigest.left(63))}}, false);
        row("digest of 65 digits", {{"sha256", quoted(goodDigest + "0")}}, false);
        row("digest not hexadecimal", {{"sha256", quoted(goodDigest.left(63) + "g")}}, false);
        row("no digest", {{"sha256", {}}}, false);
        row("a member of its own", {{"mirror", "{\"a\":[1,2]}"}}, true);
        row("version twice", {{"+version", "\"0.3.0\""}}, false);
        row("schema twice", {{"+schema", "1"}}, false);
    }
    void everyReleaseRuleHolds()
    {
        QFETCH(Changes, changes);
        QFETCH(bool, passes);
        const auto read = readFeed(signer.document(payloadWith(changes)), signer.publicKey(), now, Packaging::setup,
                                   Processor::x64);
        if (passes)
            QVERIFY(read.ok());
        else
            expectRefused(read);
    }

    // Each row breaks one rule of the document around the release.
    void everyDocumentRuleHolds_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("passes");
        const QByteArray payload = payloadWith({});
        const QByteArray base64 = payload.toBase64();
        const QByteArray signature = signer.sign(payload).toBase64();
        const auto doc = [](const QByteArray& members) -> QByteArray { return '{' + members + '}'; };
        const QByteArray good = "\"payload\":\"" + base64 + "\",\"signature\":\"" + signature + '"';
        QTest::newRow("good") << doc(good) << true;
        QTest::newRow("members the other way") << doc("\"signature\":\"" + signature + "\",\"payload\":\"" + base64 + '"')
                                               << true;
        QTest::newRow("a third member") << doc(good + ",\"key\":\"1\"") << false;
        QTest::newRow("payload twice") << doc("\"payload\":\"" + base64 + "\"," + good) << false;
        QTest::newRow("no signature") << doc("\"payload\":\"" + base64 + '"') << false;
        QTest::newRow("an array") << ('[' + doc(good) + ']') << false;
        QTest::newRow("payload as an object") << doc("\"payload\":" + payload + ",\"signature\":\"" + signature + '"')
                                              << false;
        QTest::newRow("payload with a line break")
            << doc("\"payload\":\"" + base64.left(40) + "\\n" + base64.mid(40) + "\",\"signature\":\"" + signature + '"')
            << false;
        QTest::newRow("payload with a space")
            << doc("\"payload\":\"" + base64.left(40) + ' ' + base64.mid(40) + "\",\"signature\":\"" + signature + '"')
            << false;
        const QByteArray spaced = payload + ' ';
        const QByteArray padded = spaced.toBase64(); // ends in "="
        QVERIFY(padded.endsWith('='));
        QTest::newRow("payload without its padding")
            << doc("\"payload\":\"" + padded.left(padded.indexOf('=')) + "\",\"signature\":\""
                   + signer.sign(spaced).toBase64() + '"')
            << false;
        QTest::newRow("payload padded, signed") << doc("\"payload\":\"" + padded + "\",\"signature\":\""
                                                       + signer.sign(spaced).toBase64() + '"')
                                                << true;
        QByteArray looseBits = padded; // a last digit whose unused bits are not zero
        const int last = padded.indexOf('=') - 1;
        looseBits[last] = char(looseBits[last] + 1);
        QTest::newRow("payload with loose bits") << doc("\"payload\":\"" + looseBits + "\",\"signature\":\""
                                                        + signer.sign(QByteArray::fromBase64(looseBits)).toBase64() + '"')
                                                 << false;
        // Notes of question marks put "/" into the standard alphabet's text, "_" into the URL one's.
        QByteArray slashed;
        for (QByteArray marks = "?"; !slashed.toBase64().contains('/'); marks += '?')
            slashed = payloadWith({{"notes", quoted(marks)}});
        QTest::newRow("payload in the URL alphabet")
            << doc("\"payload\":\"" + slashed.toBase64(QByteArray::Base64UrlEncoding) + "\",\"signature\":\""
                   + signer.sign(slashed).toBase64() + '"')
            << false;
        QTest::newRow("payload in the standard alphabet")
            << doc("\"payload\":\"" + slashed.toBase64() + "\",\"signature\":\"" + signer.sign(slashed).toBase64() + '"')
            << true;
        QTest::newRow("empty payload") << doc("\"payload\":\"\",\"signature\":\"" + signer.sign("").toBase64() + '"')
                                       << false;
        QByteArray changed = payload;
        changed.replace("Faster", "Slower");
        QTest::newRow("payload changed after signing")
            << doc("\"payload\":\"" + changed.toBase64() + "\",\"signature\":\"" + signature + '"') << false;
        FeedSigner stranger;
        QTest::newRow("signed by another key")
            << doc("\"payload\":\"" + base64 + "\",\"signature\":\"" + stranger.sign(payload).toBase64() + '"') << false;
        QTest::newRow("signature of 63 bytes")
            << doc("\"payload\":\"" + base64 + "\",\"signature\":\"" + signer.sign(payload).left(63).toBase64() + '"')
            << false;
        QTest::newRow("signature of zeros")
            << doc("\"payload\":\"" + base64 + "\",\"signature\":\"" + QByteArray(64, 0).toBase64() + '"') << false;
        QTest::newRow("not UTF-8") << doc(good + ",\"\xC0\xAF\":1") << false;
        QTest::newRow("payload not JSON") << doc("\"payload\":\"" + QByteArray("{schema:1}").toBase64()
                                                 + "\",\"signature\":\"" + signer.sign("{schema:1}").toBase64() + '"')
                                          << false;
        QTest::newRow("payload an array") << doc("\"payload\":\"" + QByteArray("[1]").toBase64() + "\",\"signature\":\""
                                                 + signer.sign("[1]").toBase64() + '"')
                                          << false;
        const QByteArray whole = doc(good);
        QTest::newRow("98304 bytes") << whole + QByteArray(maxFeedBytes - whole.size(), ' ') << true;
        QTest::newRow("98305 bytes") << whole + QByteArray(maxFeedBytes + 1 - whole.size(), ' ') << false;
    }
    void everyDocumentRuleHolds()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, passes);
        const auto read = readFeed(document, signer.publicKey(), now, Packaging::setup, Processor::x64);
        if (passes)
            QVERIFY(read.ok());
        else
            expectRefused(read);
    }

    void theKeyAndTheClockMustBeSound()
    {
        const QByteArray document = signer.document(payloadWith({}));
        expectRefused(readFeed(document, signer.publicKey(), QDateTime(), Packaging::setup, Processor::x64));
        expectRefused(readFeed(document, signer.publicKey().left(63), now, Packaging::setup, Processor::x64));
        expectRefused(readFeed(document, QByteArray(), now, Packaging::setup, Processor::x64));
        // A point that is not on the curve is no key.
        QByteArray offCurve = signer.publicKey();
        offCurve[63] = char(offCurve[63] ^ 1);
        expectRefused(readFeed(document, offCurve, now, Packaging::setup, Processor::x64));
        // The time of another zone is the same moment.
        QVERIFY(readFeed(document, signer.publicKey(), now.toOffsetFromUtc(3600), Packaging::setup, Processor::x64).ok());
    }

    // Each packaging and processor takes only its own platform word and package ending.
    void eachCopyTakesItsOwnRelease_data()
    {
        QTest::addColumn<Packaging>("packaging");
        QTest::addColumn<Processor>("target");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("x64 portable") << Packaging::portable << Processor::x64 << QByteArray("linux-x64-portable")
                                      << QByteArray("zorv-0.3.0-linux-x64.tar.gz");
        QTest::newRow("arm64 setup") << Packaging::setup << Processor::arm64 << QByteArray("linux-arm64-setup")
                                     << QByteArray("zorv-0.3.0-linux-arm64-setup.tar.gz");
    }
    void eachCopyTakesItsOwnRelease()
    {
        QFETCH(Packaging, packaging);
        QFETCH(Processor, target);
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, file);
        const QByteArray document
            = signer.document(payloadWith({{"platform", quoted(platform)}, {"package", quoted(releasePath + file)}}));
        QVERIFY(readFeed(document, signer.publicKey(), now, packaging, target).ok());
        // The same document is refused by every other copy.
        for (const auto otherPackaging : {Packaging::portable, Packaging::setup}) {
            for (const auto otherTarget : {Processor::x64, Processor::arm64}) {
                if (otherPackaging != packaging || otherTarget != target)
                    expectRefused(readFeed(document, signer.publicKey(), now, otherPackaging, otherTarget));
            }
        }
    }

    // The release tool's document is one the reader takes, for a key made now.
    void theReleaseToolsDocumentIsRead()
    {
        QTemporaryDir folder;
        const QString key = folder.filePath(u"feed.pem"_qs);
        const QString package = folder.filePath(u"zorv-setup.tar.gz"_qs);
        QFile bytes(package);
        QVERIFY(bytes.open(QIODevice::WriteOnly) && bytes.write("a package") == 9);
        bytes.close();
        const auto run = [](const QString& program, const QStringList& arguments) {
            QProcess process;
            process.start(program, arguments);
            process.waitForFinished(20000);
            return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
        };
        QCOMPARE(QProcess::execute(u"openssl"_qs, {u"genpkey"_qs, u"-algorithm"_qs, u"EC"_qs, u"-pkeyopt"_qs,
                                                   u"ec_paramgen_curve:P-256"_qs, u"-out"_qs, key}),
                 0);
        const QString tool = zorv::test::sourcePath(u"/tools/sign-feed");
        const QByteArray publicKey = QByteArray::fromHex(run(tool, {u"--key"_qs, key, u"--public"_qs}).trimmed());
        QCOMPARE(publicKey.size(), 64);
        const QByteArray document = run(tool, {u"--key"_qs, key, u"--version"_qs, u"0.3.0"_qs, u"--package"_qs,
                                               QString::fromLatin1(releasePath) + u"zorv-0.3.0-linux-x64-setup.tar.gz"_qs,
                                               u"--file"_qs, package, u"--platform"_qs, u"linux-x64-setup"_qs,
                                               u"--notes"_qs, u"Faster walls."_qs});
        const auto read = readFeed(document.trimmed(), publicKey, QDateTime::currentDateTimeUtc(), Packaging::setup,
                                   Processor::x64);
        QVERIFY2(read.ok(), document.constData());
        QCOMPARE(read.value().version, u"0.3.0"_qs);
        QCOMPARE(read.value().bytes, 9);
        QCOMPARE(read.value().notes, u"Faster walls."_qs);
    }
};

QTEST_GUILESS_MAIN(UpdateFeedTest)
#include "tst_update_feed.moc"
