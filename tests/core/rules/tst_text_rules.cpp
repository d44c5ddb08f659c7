#include "core/rules/names.h"
#include "core/rules/proxmox_rules.h"
#include "core/rules/redfish_paths.h"
#include "core/rules/watch_minutes.h"
#include "core/store/not_saved.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QTest>

using zorv::core::checkedText;
using zorv::core::isDeviceNumber;
using zorv::core::quotedName;

namespace {

const QString oneLine = QStringLiteral(
    "this has to be one line: no line breaks or control characters, and nothing that turns the direction of the "
    "writing round");

} // namespace

class TextRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesAreQuotedForSentences_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("trimmed") << "  Rack A  " << "\"Rack A\"";
        QTest::newRow("quotes become apostrophes") << "Joe's \"box\"" << "\"Joe's 'box'\"";
        QTest::newRow("a run gives one") << "a\"\"b" << "\"a'b\"";
        QTest::newRow("curly and full-width quotes") << QStringLiteral("\u201Ca\u201D\uFF02b") << "\"'a'b\"";
        QTest::newRow("quotes alone are visible") << "\"\"" << "\"'\"";
        QTest::newRow("marks dropped") << QStringLiteral("a\u200E\u200F\u061C") << "\"a\"";
        QTest::newRow("tab inside") << "a\tb" << "\"a b\"";
        QTest::newRow("zero width dropped") << QStringLiteral("a\u200Bb") << "\"ab\"";
        QTest::newRow("80 characters") << QString(80, QLatin1Char('n')) << QStringLiteral("\"%1\"").arg(QString(80, QLatin1Char('n')));
        QTest::newRow("80 characters beyond the BMP")
            << QString::fromUcs4(std::u32string(80, U'\U0001F600').c_str())
            << QStringLiteral("\"%1\"").arg(QString::fromUcs4(std::u32string(80, U'\U0001F600').c_str()));
        QTest::newRow("81 characters") << QString(81, QLatin1Char('n')) << "";
        QTest::newRow("only a mark") << QStringLiteral("\u200E") << "";
        QTest::newRow("only filler") << QStringLiteral("\u3164\u3164") << "";
        QTest::newRow("spaces, marks, combining") << QStringLiteral(" \u200E\u0301 ") << "";
        QTest::newRow("line feed inside") << "a\nb" << "";
        QTest::newRow("direction override") << QStringLiteral("a\u202Eb") << "";
        QTest::newRow("lone surrogate") << QString(QChar(0xDC00)) << "";
    }
    void namesAreQuotedForSentences()
    {
        QFETCH(QString, name);
        QFETCH(QString, quoted);
        QCOMPARE(quotedName(name), quoted);
    }

    void deviceNumbersHaveOneForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        const QString hex16(16, QLatin1Char('a'));
        QTest::newRow("16 digits") << "kvm:" + hex16 << true;
        QTest::newRow("64 digits") << "ab:" + QString(64, QLatin1Char('0')) << true;
        QTest::newRow("65 digits") << "ab:" + QString(65, QLatin1Char('0')) << false;
        QTest::newRow("15 digits") << "kvm:" + hex16.chopped(1) << false;
        QTest::newRow("upper-case digits") << "kvm:" + hex16.toUpper() << false;
        QTest::newRow("own") << "own:" + hex16 << false;
        QTest::newRow("cert") << "cert:" + hex16 << false;
        QTest::newRow("one letter") << "k:" + hex16 << false;
        QTest::newRow("12 letters") << QString(12, QLatin1Char('k')) + ':' + hex16 << true;
        QTest::newRow("13 letters") << QString(13, QLatin1Char('k')) + ':' + hex16 << false;
        QTest::newRow("digit in family") << "kvm2:" + hex16 << false;
        QTest::newRow("second colon") << "kvm:" + hex16 + ":0" << false;
        QTest::newRow("empty") << "" << false;
    }
    void deviceNumbersHaveOneForm()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(isDeviceNumber(text), number);
    }

    void aFieldIsOneCleanLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("trimmed") << "  Daily check \u3000" << 40 << "Daily check" << "";
        QTest::newRow("tab inside") << "a\tb" << 40 << "a b" << "";
        QTest::newRow("zero width dropped") << QStringLiteral("\uFEFFab\u2060") << 40 << "ab" << "";
        QTest::newRow("at the limit") << "abcd" << 4 << "abcd" << "";
        QTest::newRow("past the limit") << "abcde" << 4 << "" << "label: this may have 4 characters at the most";
        QTest::newRow("long before cleaning") << QString(17, QLatin1Char(' ')) << 4 << ""
                                              << "label: this may have 4 characters at the most";
        QTest::newRow("spaces within four times") << QString(16, QLatin1Char(' ')) + "ab" << 4 << ""
                                                  << "label: this may have 4 characters at the most";
        QTest::newRow("trimmed to fit") << QString(6, QLatin1Char(' ')) + "ab" << 4 << "ab" << "";
        QTest::newRow("line feed") << "a\nb" << 40 << "" << "label: " + oneLine;
        QTest::newRow("isolate") << QStringLiteral("a\u2066b") << 40 << "" << "label: " + oneLine;
        QTest::newRow("delete") << QStringLiteral("a\u007Fb") << 40 << "" << "label: " + oneLine;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "a" << 40 << "" << "label: " + oneLine;
        QTest::newRow("empty") << " \t " << 40 << "" << "label: a name is needed";
        QTest::newRow("only zero width") << QStringLiteral("\u200B") << 40 << "" << "label: a name is needed";
    }
    void aFieldIsOneCleanLine()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, result);
        QFETCH(QString, message);
        const auto checked = checkedText(text, QStringLiteral("label"), limit);
        if (message.isEmpty()) {
            QVERIFY(checked.ok());
            QCOMPARE(checked.value(), result);
        } else {
            QVERIFY(!checked.ok());
            QCOMPARE(checked.error().code, std::string("invalid"));
            QCOMPARE(checked.error().messageText(), message);
        }
    }

    void redfishLinksAreCleanPaths_data()
    {
        QTest::addColumn<QJsonValue>("link");
        QTest::addColumn<bool>("clean");
        QTest::newRow("root") << QJsonValue("/redfish/v1") << true;
        QTest::newRow("system") << QJsonValue("/redfish/v1/Systems/System.Embedded.1") << true;
        QTest::newRow("final slash") << QJsonValue("/redfish/v1/Systems/") << true;
        QTest::newRow("encoded space") << QJsonValue("/redfish/v1/Systems/a%20b") << true;
        QTest::newRow("encoded slash") << QJsonValue("/redfish/v1/Systems/a%2Fb") << false;
        QTest::newRow("encoded percent") << QJsonValue("/redfish/v1/Systems/a%25") << false;
        QTest::newRow("encoded backslash") << QJsonValue("/redfish/v1/a%5Cb") << false;
        QTest::newRow("encoded control") << QJsonValue("/redfish/v1/a%0Ab") << false;
        QTest::newRow("encoded non-ASCII") << QJsonValue("/redfish/v1/a%C3%A9") << false;
        QTest::newRow("dot part") << QJsonValue("/redfish/v1/./x") << false;
        QTest::newRow("dot-dot part") << QJsonValue("/redfish/v1/Systems/..") << false;
        QTest::newRow("encoded dots") << QJsonValue("/redfish/v1/%2E%2E/x") << false;
        QTest::newRow("no slash after the root") << QJsonValue("/redfish/v1Systems") << false;
        QTest::newRow("double slash") << QJsonValue("/redfish/v1//x") << false;
        QTest::newRow("query") << QJsonValue("/redfish/v1/x?y") << false;
        QTest::newRow("other root") << QJsonValue("/redfish/v2/x") << false;
        QTest::newRow("not a string") << QJsonValue(QJsonObject{{"@odata.id", "/redfish/v1"}}) << false;
        QTest::newRow("300 characters") << QJsonValue("/redfish/v1/" + QString(288, QLatin1Char('a'))) << true;
        QTest::newRow("301 characters") << QJsonValue("/redfish/v1/" + QString(289, QLatin1Char('a'))) << false;
    }
    void redfishLinksAreCleanPaths()
    {
        QFETCH(QJsonValue, link);
        QFETCH(bool, clean);
        QCOMPARE(zorv::core::redfish::pathOf(link), clean ? link.toString() : QString());
    }

    void redfishNumbersTellServers_data()
    {
        QTest::addColumn<QJsonValue>("uuid");
        QTest::addColumn<QString>("number"); // "hash": the start of the SHA-256 of the lower-cased text
        const QString uuid = QStringLiteral("4c4c4544-0042-3010-8000-b2c04f4e3232");
        QTest::newRow("a UUID") << QJsonValue(uuid) << "hash";
        QTest::newRow("in capitals") << QJsonValue(uuid.toUpper()) << "hash";
        QTest::newRow("all zeros") << QJsonValue("00000000-0000-0000-0000-000000000000") << "";
        QTest::newRow("all F") << QJsonValue("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF") << "";
        QTest::newRow("two digits") << QJsonValue("10101010-1010-1010-1010-101010101010") << "";
        QTest::newRow("in braces") << QJsonValue(u'{' + uuid + u'}') << "";
        QTest::newRow("without hyphens") << QJsonValue(QString(uuid).remove(u'-')) << "";
        QTest::newRow("a number") << QJsonValue(7) << "";
        QTest::newRow("null") << QJsonValue() << "";
    }
    void redfishNumbersTellServers()
    {
        QFETCH(QJsonValue, uuid);
        QFETCH(QString, number);
        using namespace zorv::core::redfish;
        const QString expected = number.isEmpty() ? QString() : QString::fromLatin1(QCryptographicHash::hash(
            uuid.toString().toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        QCOMPARE(numberOf(uuid), expected);
        QCOMPARE(uuidNumberOf(QJsonObject{{"UUID", uuid}}), expected);
        QCOMPARE(machineOfSystem(QJsonObject{{"UUID", uuid}}), expected.isEmpty() ? QString() : u"server:" + expected);
    }

    // A card kept with "redfish:" and the digits of its server's UUID is turned into the
    // identity its server gives now; anything else that cannot be is no identity.
    void olderServerIdentitiesAreTurned_data()
    {
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("uuid"); // the server's UUID, or empty: no identity
        QTest::newRow("a server's digits") << "redfish:4c4c4544004230108000b2c04f4e3232"
                                           << "4c4c4544-0042-3010-8000-b2c04f4e3232";
        QTest::newRow("a placeholder's digits") << "redfish:03000200040005000006000700080009" << "";
        QTest::newRow("two digits") << "redfish:10101010101010101010101010101010" << "";
        QTest::newRow("in capitals") << "redfish:4C4C4544004230108000B2C04F4E3232" << "";
        QTest::newRow("too few digits") << "redfish:4c4c4544004230108000b2c04f4e323" << "";
        QTest::newRow("today's form") << "server:4c4c4544004230108000b2c04f4e3232" << "";
        QTest::newRow("with hyphens") << "redfish:4c4c4544-0042-3010-8000-b2c04f4e3232" << "";
    }
    void olderServerIdentitiesAreTurned()
    {
        QFETCH(QString, kept);
        QFETCH(QString, uuid);
        using namespace zorv::core::redfish;
        QCOMPARE(machineOfOlderForm(kept), uuid.isEmpty() ? QString() : machineOfSystem(QJsonObject{{"UUID", uuid}}));
        if (!uuid.isEmpty())
            QVERIFY(machineOfOlderForm(kept).startsWith(u"server:"));
    }

    // The UUIDs that boards of one maker give alike tell no server; a manager's numbers come
    // once each; placeholder texts are no model; numbers are read within their bounds.
    void redfishDescriptionsAreRead()
    {
        using namespace zorv::core::redfish;
        QCOMPARE(machineOfSystem(QJsonObject{{"UUID", "03000200-0400-0500-0006-000700080009"}}), QString());
        QCOMPARE(machineOfSystem(QJsonObject{}), QString());
        const QString placeholder = u"server:" + numberOf(QJsonValue("00020003-0004-0005-0006-000700080009"));
        QCOMPARE(machineOf(placeholder).first, u"server:" + QString(32, u'0'));
        const QString a = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");
        const QString b = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c02");
        QCOMPARE(managerNumbersOf(QJsonObject{{"ServiceEntryPointUUID", b}, {"UUID", a}}),
                 (QList<QString>{numberOf(QJsonValue(b)), numberOf(QJsonValue(a))}));
        QCOMPARE(managerNumbersOf(QJsonObject{{"ServiceEntryPointUUID", a}, {"UUID", a.toUpper()}}),
                 QList<QString>{numberOf(QJsonValue(a))});
        QCOMPARE(firstFilledIn({QJsonValue(" N/A "), QJsonValue("PowerEdge R750")}), QStringLiteral("PowerEdge R750"));
        QCOMPARE(firstFilledIn({QJsonValue("DEFAULT STRING")}), QString());
        QCOMPARE(firstFilledIn({QJsonValue("To be filled by O.E.M."), QJsonValue("   ")}), QString());
        QCOMPARE(firstFilledIn({QJsonValue(7)}), QStringLiteral("7"));
        QCOMPARE(numberWithin(QJsonValue(2), 0, 1000000000), std::optional<double>(2));
        QVERIFY(!numberWithin(QJsonValue("2"), 0, 1000000000));
        QVERIFY(!numberWithin(QJsonValue(10000000000.0), 0, 1000000000));
    }

    void proxmoxBootOrdersAndNodes()
    {
        using zorv::core::proxmox::bootOrder;
        auto order = [](const QString& boot) { return bootOrder(QJsonObject{{"boot", boot}}); };
        QCOMPARE(order("order=scsi0;ide2;net0").value_or(QStringList()), QStringList({"scsi0", "ide2", "net0"}));
        QCOMPARE(order("order=ide2").value_or(QStringList()), QStringList({"ide2"}));
        QVERIFY(!order("order="));
        QVERIFY(!order("order=ide2;"));
        QVERIFY(!order("order=ide2;ide2"));
        QVERIFY(!order("Order=ide2"));
        QVERIFY(!order("order=IDE2"));
        QVERIFY(!order("order=ide1234"));
        QVERIFY(!order("cdn"));
        QVERIFY(!bootOrder(QJsonObject{{"boot", 1}}));
        QVERIFY(!bootOrder(QJsonValue("order=ide2")));
        // 1024 characters in all are the most: 126 devices of 7 characters, then one of 10 or 11.
        QString devices = QStringLiteral("order=");
        for (int i = 0; i < 126; ++i)
            devices += QStringLiteral("dv%1%2%3;").arg(QChar('a' + i / 26)).arg(QChar('a' + i % 26)).arg(i, 3, 10, QChar('0'));
        QCOMPARE(order(devices + QStringLiteral("zzzzzzz999")).value_or(QStringList()).size(), 127);
        QCOMPARE(QString(devices + QStringLiteral("zzzzzzz999")).size(), 1024);
        QVERIFY(!order(devices + QStringLiteral("zzzzzzzz999")));

        using zorv::core::proxmox::isNodeName;
        QVERIFY(isNodeName(u"pve"));
        QVERIFY(isNodeName(u"a"));
        QVERIFY(isNodeName(u"Node-7"));
        QVERIFY(!isNodeName(u""));
        QVERIFY(!isNodeName(u"-pve"));
        QVERIFY(!isNodeName(u"pve-"));
        QVERIFY(!isNodeName(u"pve.lan"));
        QVERIFY(isNodeName(QString(63, QLatin1Char('n'))));
        QVERIFY(!isNodeName(QString(64, QLatin1Char('n'))));
    }

    void smallHelpers()
    {
        QCOMPARE(zorv::core::clampWatchMinutes(-3), 0);
        QCOMPARE(zorv::core::clampWatchMinutes(0), 0);
        QCOMPARE(zorv::core::clampWatchMinutes(1440), 1440);
        QCOMPARE(zorv::core::clampWatchMinutes(std::int64_t(1) << 40), 1440);
        const auto error = zorv::core::notSavedError(QStringLiteral("The change"),
            zorv::base::Error("settings", "The disk is full."));
        QCOMPARE(error.code, std::string("not_saved"));
        QCOMPARE(error.messageText(),
            QStringLiteral("The change could not be saved (The disk is full.), so nothing was changed."));
    }
};

QTEST_GUILESS_MAIN(TextRulesTest)
#include "tst_text_rules.moc"
