// Wall files as a whole: the written text byte for byte against a kept file, plain and sealed
// round trips at the largest sizes, and every way a file as a whole is refused, with its sentence.
#include "core/wallfile/json_writer.h"
#include "core/wallfile/wall_file.h"

#include "base/error.h"
#include "base/wipe.h"
#include "tests/build_paths.h"

#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <utility>
#include <vector>

using namespace zorv;
using namespace zorv::core;
using namespace zorv::core::exchange;

namespace {

const scrypt::Cost cheapCost{1024, 1, 1};

base::WipedBytes bytesOf(const char* text) { return base::WipedBytes::copyOf(QByteArrayView(text)); }

QByteArray keptFile()
{
    QFile file(zorv::test::sourcePath(u"/tests/core/wallfile/data/plain_wall.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the kept wall file is missing");
    return file.readAll();
}

// The wall that the kept file holds, as a program hands it to the writer.
Content keptWall()
{
    Content content;
    content.made = 1700000000.4;
    content.program = QStringLiteral("1.2.3");
    DeviceEntry rack;
    rack.name = QStringLiteral("Rack \u00e9");
    rack.address = QStringLiteral("https://10.0.0.5:8443");
    rack.password = QStringLiteral("secret one");
    rack.kind = QStringLiteral("kvmd");
    rack.group = QStringLiteral("Lab \U0001F600");
    rack.tls = QStringLiteral("system");
    rack.consoleLink = QStringLiteral("https://10.0.0.5/console");
    rack.ident = QStringLiteral("kvmd:0123456789abcdef");
    DeviceEntry desk;
    desk.name = QStringLiteral("Desk \"q\" \\ x");
    desk.address = QStringLiteral("VNC://10.0.0.6:5900");
    desk.username = QStringLiteral("root");
    desk.kind = QStringLiteral("vnc");
    desk.alerts = false;
    desk.keepBoth = true;
    DeviceEntry guest;
    guest.name = QStringLiteral("Guest");
    guest.address = QStringLiteral("https://PVE.lan:8006");
    guest.kind = QStringLiteral("proxmox");
    guest.tls = QStringLiteral("insecure");
    guest.node = QStringLiteral("pve1");
    guest.guest = 101;
    content.devices = std::vector<DeviceEntry>{rack, desk, guest};
    ActionEntry reboot{QStringLiteral("Reboot"), false, QStringLiteral("ControlLeft,AltLeft,Delete"), {}, false, true};
    ActionEntry hello{QStringLiteral("Hello"), true, {}, QStringLiteral("hello\nthere"), true, false};
    content.actions = std::vector<ActionEntry>{hello, reboot};
    AlertSettings alerts;
    alerts.enabled = true;
    alerts.format = QStringLiteral("ntfy");
    alerts.no_signal = false;
    alerts.webhook = QStringLiteral("https://hooks.example.com/abc");
    content.alerts = alerts;
    content.wall = WallSettings{5.0, true};
    return content;
}

// A wall of the largest size a file holds: 2000 devices and 500 saved actions.
Content largestWall()
{
    Content content;
    content.made = 1750000000;
    content.program = QStringLiteral("9.9");
    std::vector<DeviceEntry> devices;
    for (int i = 0; i < 2000; ++i) {
        DeviceEntry device;
        device.name = QStringLiteral("KVM \u00fc %1").arg(i);
        device.address = QStringLiteral("https://10.%1.%2.1").arg(i / 256).arg(i % 256);
        device.password = QStringLiteral("pw-%1").arg(i);
        device.kind = i % 3 == 0 ? QStringLiteral("jetkvm") : QStringLiteral("kvmd");
        device.group = QStringLiteral("Row %1").arg(i % 7);
        device.tls = QStringLiteral("system");
        device.position = i + 1;
        devices.push_back(device);
    }
    content.devices = devices;
    std::vector<ActionEntry> actions;
    for (int i = 0; i < 500; ++i) {
        if (i % 2)
            actions.push_back({QStringLiteral("Type %1").arg(i), true, {}, QStringLiteral("text \u2603 %1").arg(i), i % 4 == 1, false});
        else
            actions.push_back({QStringLiteral("Keys %1").arg(i), false, QStringLiteral("ControlLeft,KeyA"), {}, false, true});
    }
    content.actions = actions;
    return content;
}

void compareDevices(const std::vector<DeviceEntry>& got, const std::vector<DeviceEntry>& want, bool passwords)
{
    QCOMPARE(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].name, want[i].name);
        QCOMPARE(got[i].address, want[i].address);
        QCOMPARE(got[i].password, passwords ? want[i].password : QString());
        QCOMPARE(got[i].kind, want[i].kind);
        QCOMPARE(got[i].group, want[i].group);
        QCOMPARE(got[i].position, qint64(i + 1));
    }
}

// A key maker that counts its calls and hands on to scrypt.
struct Counted {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    KeyMaker maker()
    {
        auto real = systemDerive();
        return [calls = calls, real](QByteArrayView passphrase, QByteArrayView salt, const scrypt::Cost& cost,
                                      std::stop_token stop) {
            ++*calls;
            return real(passphrase, salt, cost, stop);
        };
    }
};

QByteArray sealedKept()
{
    const auto passphrase = std::optional(bytesOf("correct horse battery"));
    auto written = writeSealed(keptWall(), passphrase, Sealing{cheapCost, systemDerive()}, {});
    if (!written)
        qFatal("a sealed file could not be written: %s", written.error().message.c_str());
    return written.value().bytes;
}

// Where the text of the string `member` inside the object `within` starts in the file.
qsizetype valueAt(const QByteArray& file, const char* within, const char* member)
{
    const qsizetype from = file.indexOf(QByteArray(QByteArray("\"") + within + "\""));
    const qsizetype at = file.indexOf(QByteArray(QByteArray("\"") + member + "\": \""), from);
    return file.indexOf('"', at + qstrlen(member) + 3) + 1;
}

QByteArray withValue(QByteArray file, const char* within, const char* member, const QByteArray& value)
{
    const qsizetype start = valueAt(file, within, member);
    return file.replace(start, file.indexOf('"', start) - start, value);
}

QByteArray flippedValue(QByteArray file, const char* within, const char* member)
{
    const qsizetype start = valueAt(file, within, member);
    file[start] = file[start] == 'A' ? 'B' : 'A';
    return file;
}

} // namespace

class TestWallFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainTextIsTheKeptFileByteForByte()
    {
        auto written = writeSealed(keptWall(), std::optional(base::WipedBytes()), Sealing{{0, 0, 0}, {}}, {});
        QVERIFY2(written.ok(), written.ok() ? "" : written.error().message.c_str());
        QCOMPARE(written.value().bytes, keptFile());

        // Read and written again, it is the same bytes.
        auto read = open(keptFile(), {}, true, systemDerive(), {});
        QVERIFY(read.ok());
        QVERIFY(read.value().messages.isEmpty());
        auto again = writeSealed(read.value(), std::optional(base::WipedBytes()), Sealing{}, {});
        QVERIFY(again.ok());
        QCOMPARE(again.value().bytes, keptFile());
    }

    void sealedFileHidesItsSecretsAndOpensToTheSameContent()
    {
        const QByteArray file = sealedKept();
        QVERIFY(file.startsWith("{\n  \"format\": \"zorv-export\",\n  \"version\": 1,\n  \"lock\": {\n    \"kdf\": {\n"
                                "      \"name\": \"scrypt\",\n      \"n\": 1024,\n      \"r\": 1,\n      \"p\": 1,\n"));
        QVERIFY(file.endsWith("\"\n  }\n}\n"));
        QVERIFY(!file.contains("secret one") && !file.contains("hooks.example"));
        QCOMPARE(checkHead(file).value(), true);

        auto read = open(file, "correct horse battery", true, systemDerive(), {});
        QVERIFY2(read.ok(), read.ok() ? "" : read.error().message.c_str());
        const Content& content = read.value();
        QVERIFY(content.sealed);
        QCOMPARE(content.made, 1700000000.0);
        QCOMPARE(content.devices->size(), size_t(3));
        QCOMPARE(content.devices->at(0).password, QStringLiteral("secret one"));
        QCOMPARE(content.actions->size(), size_t(2));
        QCOMPARE(content.actions->at(0).text, QStringLiteral("hello\nthere"));
        QVERIFY(content.actions->at(0).enter);
        QCOMPARE(content.alerts->webhook, QStringLiteral("https://hooks.example.com/abc"));
        QVERIFY(holdsSecrets(content));

        // A second file of the same content shares no salt, nonce or data.
        const QByteArray other = sealedKept();
        const QRegularExpression base64(QStringLiteral("\"([A-Za-z0-9+/=]{16,})\""));
        auto values = base64.globalMatch(QString::fromLatin1(file));
        while (values.hasNext())
            QVERIFY(!other.contains(values.next().captured(1).toLatin1()));
    }

    void secretsFromAFileAreZeroedWhenLetGo()
    {
        static std::vector<const void*> zeroed;
        zeroed.clear();
        // Made first: writing wipes blocks of its own, whose places the reading may take again.
        const QByteArray file = sealedKept();
        base::setWipeWatcher([](const void* block, qint64) { zeroed.push_back(block); });
        const void* password = nullptr;
        const void* text = nullptr;
        const void* webhook = nullptr;
        {
            auto read = open(file, "correct horse battery", true, systemDerive(), {});
            QVERIFY(read.ok());
            Content copy = read.value();
            password = copy.devices->at(0).password.constData();
            text = copy.actions->at(0).text.constData();
            webhook = copy.alerts->webhook.constData();
            QVERIFY(std::find(zeroed.begin(), zeroed.end(), password) == zeroed.end());
        }
        base::setWipeWatcher(nullptr);
        for (const void* block : {password, text, webhook})
            QVERIFY(std::find(zeroed.begin(), zeroed.end(), block) != zeroed.end());
    }

    void largestWallsRoundTrip_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::newRow("plain") << false;
        QTest::newRow("sealed") << true;
    }
    void largestWallsRoundTrip()
    {
        QFETCH(bool, sealed);
        const Content wall = largestWall();
        const auto passphrase = std::optional(sealed ? bytesOf("a passphrase of some length") : base::WipedBytes());
        auto written = writeSealed(wall, passphrase, Sealing{cheapCost, systemDerive()}, {});
        QVERIFY2(written.ok(), written.ok() ? "" : written.error().message.c_str());
        auto read = open(written.value().bytes, passphrase->view(), true, systemDerive(), {});
        QVERIFY(read.ok());
        QVERIFY(read.value().messages.isEmpty());
        compareDevices(*read.value().devices, *wall.devices, sealed);
        QCOMPARE(read.value().actions->size(), size_t(sealed ? 500 : 250));
        QCOMPARE(read.value().actions->back().name, wall.actions->at(sealed ? 499 : 498).name);
        if (sealed)
            QCOMPARE(read.value().actions->at(1).text, wall.actions->at(1).text);
        QCOMPARE(holdsSecrets(read.value()), sealed);

        // One more device or saved action is too many, with the sentence that says so.
        Content over = wall;
        over.devices->push_back(over.devices->front());
        auto refused = writeSealed(over, passphrase, Sealing{cheapCost, systemDerive()}, {});
        QCOMPARE(refused.error().code, std::string("too_large"));
        QCOMPARE(refused.error().messageText(),
                 QStringLiteral("This wall has 2001 devices, and a file of Zorv's holds 2000. Nothing was written: "
                                "leave that part out, or have fewer."));
    }

    // The writer holds only what it wrote, in blocks that grow as it writes, up to its room:
    // text up to the room fits whole, one byte more is refused and leaves the text as it was,
    // and every block the text moves out of is zeroed while the writer still works.
    void writerGrowsUpToItsRoom()
    {
        static std::vector<std::pair<const void*, qint64>> zeroed;
        zeroed.clear();
        const qint64 room = 100000;
        QByteArray expected;
        {
            JsonWriter writer(room, false);
            base::setWipeWatcher([](const void* block, qint64 length) { zeroed.emplace_back(block, length); });
            for (int i = 0; expected.size() + 7 <= room; ++i) {
                const QByteArray piece = QByteArray::number(1000000 + i);
                writer.raw(piece);
                expected += piece;
            }
            writer.raw(QByteArray(room - expected.size(), 'x'));
            expected += QByteArray(room - expected.size(), 'x');
            base::setWipeWatcher(nullptr);
            QVERIFY(!writer.overflowed());
            QCOMPARE(writer.view(), QByteArrayView(expected));
            QVERIFY(!zeroed.empty());
            for (const auto& [block, length] : zeroed) {
                QVERIFY(block != writer.view().data());
                QVERIFY(length < room);
            }

            writer.raw("y");
            QVERIFY(writer.overflowed());
            QCOMPARE(writer.view(), QByteArrayView(expected));
        }

        // A room of nothing takes nothing; an empty append still fits.
        JsonWriter none(0, true);
        none.raw("");
        QVERIFY(!none.overflowed());
        none.openObject();
        QVERIFY(none.overflowed());
        QVERIFY(none.view().isEmpty());
    }

    void fileRefusals_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("passphrase");
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("keysMade");

        const QString notAFile = QStringLiteral("This is not a file that Zorv made");
        const QString tooLarge = QStringLiteral("The file is larger than anything Zorv writes");
        const QString wrong = QStringLiteral("That is not the passphrase this file was made with");
        const QString ownKey = QStringLiteral("The file is damaged: what is in it does not open with its own key");
        const QByteArray sealed = sealedKept();
        const QByteArray plain = keptFile();
        const QByteArray head = "{\"format\":\"zorv-export\",\"version\":1}";

        QTest::newRow("wrong passphrase") << sealed << QByteArray("not the right one") << true
                                          << "wrong_passphrase" << wrong << 1;
        QTest::newRow("empty passphrase") << sealed << QByteArray() << true << "passphrase_needed"
                                          << "This file is encrypted. Enter the passphrase it was made with." << 0;
        QTest::newRow("half a character") << sealed << QByteArray() << false << "wrong_passphrase" << wrong << 0;
        QTest::newRow("salt changed") << withValue(sealed, "kdf", "salt", "AAAAAAAAAAAAAAAAAAAAAA==")
                                      << QByteArray("correct horse battery") << true << "wrong_passphrase" << wrong << 1;
        QTest::newRow("seal damaged") << flippedValue(sealed, "sealed", "data") << QByteArray("correct horse battery")
                                      << true << "damaged" << ownKey << 1;
        QTest::newRow("key seal damaged") << flippedValue(sealed, "key", "data")
                                          << QByteArray("correct horse battery") << true << "wrong_passphrase" << wrong << 1;
        QTest::newRow("salt with bits after its padding")
            << withValue(sealed, "kdf", "salt", "AAAAAAAAAAAAAAAAAAAAAB==") << QByteArray("correct horse battery")
            << true << "wrong_passphrase" << wrong << 0;
        QTest::newRow("salt not a multiple of four") << withValue(sealed, "kdf", "salt", "AAAAA")
                                                     << QByteArray("correct horse battery") << true << "wrong_passphrase"
                                                     << wrong << 0;
        QTest::newRow("padding in the middle") << withValue(sealed, "kdf", "salt", "AA==AAAA")
                                               << QByteArray("correct horse battery") << true << "wrong_passphrase"
                                               << wrong << 0;
        QTest::newRow("content nonce of 11 bytes") << withValue(sealed, "sealed", "nonce", "AAAAAAAAAAAAAAA=")
                                                   << QByteArray("correct horse battery") << true << "damaged" << ownKey << 1;
        QTest::newRow("cost past the cap")
            << QByteArray(sealed).replace("\"n\": 1024", "\"n\": 2097152") << QByteArray("correct horse battery")
            << true << "wrong_passphrase" << wrong << 0;
        QTest::newRow("cost with r 1 and n 65536")
            << QByteArray(sealed).replace("\"n\": 1024", "\"n\": 65536") << QByteArray("correct horse battery")
            << true << "wrong_passphrase" << wrong << 0;
        QTest::newRow("sealed null") << QByteArray("{\"format\":\"zorv-export\",\"version\":1,\"sealed\":null}")
                                     << QByteArray() << true << "passphrase_needed"
                                     << "This file is encrypted. Enter the passphrase it was made with." << 0;
        QTest::newRow("cut") << plain.left(plain.size() / 2) << QByteArray() << true << "not_a_file" << notAFile << 0;
        QTest::newRow("bad UTF-8") << QByteArray(plain).replace("Guest", "Gu\xff" "st") << QByteArray() << true
                                   << "not_a_file" << notAFile << 0;
        QTest::newRow("encoded surrogate") << QByteArray(plain).replace("Guest", "Gu\xed\xa0\x80st") << QByteArray()
                                           << true << "not_a_file" << notAFile << 0;
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf") + plain << QByteArray() << true << "not_a_file"
                                         << notAFile << 0;
        QTest::newRow("deep nesting") << QByteArray(head).replace("}", QByteArray(",\"x\":" + QByteArray(40, '[') + QByteArray(40, ']') + "}"))
                                      << QByteArray() << true << "not_a_file" << notAFile << 0;
        QTest::newRow("not an object") << QByteArray("[]") << QByteArray() << true << "not_a_file" << notAFile << 0;
        QTest::newRow("format twice, later wrong")
            << QByteArray("{\"format\":\"zorv-export\",\"format\":\"other\",\"version\":1}") << QByteArray() << true
            << "not_a_file" << notAFile << 0;
        QTest::newRow("version 1.0") << QByteArray(head).replace("1}", "1.0}") << QByteArray() << true << "not_a_file"
                                     << notAFile << 0;
        QTest::newRow("version 1e0") << QByteArray(head).replace("1}", "1e0}") << QByteArray() << true << "not_a_file"
                                     << notAFile << 0;
        QTest::newRow("version 2") << QByteArray(head).replace("1}", "2}") << QByteArray() << true << "newer"
                                   << "This file was made by a later version of Zorv than this one. Update this one first."
                                   << 0;
        QTest::newRow("plain one character too many")
            << head + QByteArray(4000001 - head.size(), ' ') << QByteArray() << true << "too_large" << tooLarge << 0;
        QTest::newRow("sealed one character too many")
            << QByteArray(sealed).append(QByteArray(5337430 - sealed.size(), ' ')) << QByteArray("correct horse battery")
            << true << "too_large" << tooLarge << 0;
        QTest::newRow("too many bytes") << head + QByteArray(21349717 - head.size(), ' ') << QByteArray() << true
                                        << "too_large" << tooLarge << 0;
    }
    void fileRefusals()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, passphrase);
        QFETCH(bool, given);
        Counted counted;
        auto read = open(file, passphrase, given, counted.maker(), {});
        QVERIFY(!read.ok());
        QTEST(QString::fromStdString(read.error().code), "code");
        QTEST(read.error().messageText(), "message");
        QTEST(counted.calls->load(), "keysMade");
    }

    void sizesAtTheLimitRead()
    {
        const QByteArray head = "{\"format\":\"zorv-export\",\"version\":1}";
        const QByteArray plain = head + QByteArray(4000000 - head.size(), ' ');
        QVERIFY(open(plain, {}, true, systemDerive(), {}).ok());

        // A sealed file may be larger than a plain one.
        const QByteArray sealed = sealedKept();
        QByteArray padded = QByteArray(sealed).append(QByteArray(5337429 - sealed.size(), ' '));
        QVERIFY(open(padded, "correct horse battery", true, systemDerive(), {}).ok());

        // A plain file opened with a passphrase reads as plain.
        auto read = open(keptFile(), "some passphrase", true, systemDerive(), {});
        QVERIFY(read.ok());
        QVERIFY(!read.value().sealed);
    }

    void passphraseChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("nine") << QStringLiteral("123456789") << QStringLiteral("A passphrase has at least 10 characters.");
        QTest::newRow("ten") << QStringLiteral("1234567890") << QString();
        QTest::newRow("ten with pairs") << QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F6001234") << QStringLiteral("A passphrase has at least 10 characters.");
        QTest::newRow("257") << QString(257, u'x') << QStringLiteral("A passphrase has at most 256 characters.");
        QTest::newRow("half") << QString(QChar(0xD800)) + QStringLiteral("1234567890")
                              << QStringLiteral("A passphrase cannot have half a character in it.");
    }
    void passphraseChecks()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const auto error = checkPassphrase(text);
        QCOMPARE(error ? error->messageText() : QString(), message);
    }

    void writerRefusals()
    {
        const auto passphrase = std::optional(bytesOf("a passphrase of some length"));
        auto noCost = writeSealed(keptWall(), passphrase, Sealing{{0, 0, 0}, systemDerive()}, {});
        QCOMPARE(noCost.error().code, std::string("devozid:not_a_cost"));

        Content link = keptWall();
        link.devices->front().name = QStringLiteral("Rack A");
        link.devices->front().consoleLink = QStringLiteral("https://user@10.0.0.5/");
        auto refused = writeSealed(link, passphrase, Sealing{cheapCost, systemDerive()}, {});
        QCOMPARE(refused.error().code, std::string("devozid:not_written"));
        QCOMPARE(refused.error().messageText(),
                 QStringLiteral("Nothing was written: device 1 of this wall (\"Rack A\") cannot be put into a file of "
                                "Zorv's: the console link must not have a user name or password in it"));

        Content longName = keptWall();
        longName.devices->back().name = QString(81, u'n');
        QCOMPARE(writeSealed(longName, passphrase, Sealing{cheapCost, systemDerive()}, {}).error().messageText(),
                 QStringLiteral("Nothing was written: device 3 of this wall cannot be put into a file of Zorv's: its "
                                "name, user name or group is not a short line of text"));

        // In a plain file text actions are skipped, and a refusal names the action by its place in the wall.
        Content actions;
        actions.actions = std::vector<ActionEntry>{{u"A"_qs, true, {}, u"typed"_qs, false, false},
                                                   {u"B"_qs, false, u"KeyB"_qs, {}, false, false},
                                                   {u"C"_qs, false, u"ControlLeft,Power"_qs, {}, false, false}};
        QCOMPARE(writeSealed(actions, std::optional(base::WipedBytes()), Sealing{}, {}).error().messageText(),
                 QStringLiteral("Nothing was written: saved action 3 of this wall (\"C\") cannot be put into a file of "
                                "Zorv's: the keyboard's Power key is not sent. A machine's power is under Power."));

        Content hook;
        hook.alerts = AlertSettings{};
        hook.alerts->webhook = QStringLiteral("https://xn--p1ai.example/");
        QCOMPARE(writeSealed(hook, passphrase, Sealing{cheapCost, systemDerive()}, {}).error().messageText(),
                 QStringLiteral("Nothing was written: this program does not write what this wall has set for alerts "
                                "into a file: the address alerts go to is at a name in its xn-- form: a Zorv server may "
                                "take such an address, and this program cannot tell whether it does"));
    }

    void madeAndIntervalAreWrittenInTheirForms()
    {
        Content content;
        content.made = 1700000000.5;
        content.wall = WallSettings{0.2, std::nullopt};
        auto written = writeSealed(content, std::optional(base::WipedBytes()), Sealing{}, {});
        QVERIFY(written.value().bytes.contains("\"made\": 1700000001,"));
        QVERIFY(written.value().bytes.contains("\"interval\": 0.2\n"));
        content.made = -5;
        written = writeSealed(content, std::optional(base::WipedBytes()), Sealing{}, {});
        QVERIFY(!written.value().bytes.contains("\"made\": -5"));
        QVERIFY(!written.value().bytes.contains("\"made\": 0,"));
    }

    void writerNotes()
    {
        Content content;
        DeviceEntry device;
        device.name = QStringLiteral("Odd");
        device.address = QStringLiteral("https://a.xn--p1ai.example");
        device.kind = QStringLiteral("kvmd");
        device.consoleLink = QStringLiteral("https://\uff0fhost/");
        device.fingerprint = QByteArray(32, 'x');
        content.devices = std::vector<DeviceEntry>{device};
        auto written = writeSealed(content, std::optional(base::WipedBytes()), Sealing{}, {});
        QVERIFY2(written.ok(), written.ok() ? "" : written.error().message.c_str());
        const QStringList& notes = written.value().notes;
        QCOMPARE(notes.size(), 3);
        QVERIFY(notes[0].startsWith(QStringLiteral("Device 1 of this wall (\"Odd\"): its address is a name with a part in its xn-- form.")));
        QVERIFY(notes[1].contains(QStringLiteral("its console link is written as it is")));
        QVERIFY(notes[2].contains(QStringLiteral("only the fingerprint of its certificate is known here")));
    }
};

QTEST_GUILESS_MAIN(TestWallFile)
#include "tst_wall_file.moc"
