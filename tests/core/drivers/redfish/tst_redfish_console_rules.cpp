// What a controller's answers say of its console: whether it is RFB on OpenBMC, how its web
// page's monitor switches read, and which cookies, tokens and passes are believed.
#include "core/drivers/redfish/redfish_console_rules.h"

#include <QJsonDocument>
#include <QTest>

namespace redfish = zorv::core::redfish;

namespace {

QJsonObject objectOf(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestRedfishConsoleRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theConsoleIsRfbOnlyOnAnnouncingOpenBmc_data()
    {
        QTest::addColumn<QByteArray>("manager");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("openBmc");
        const QByteArray kvm = R"("GraphicalConsole": {"ServiceEnabled": true, "ConnectTypesSupported": ["KVMIP"]})";
        QTest::newRow("OpenBMC by model") << "{\"Model\": \"OpenBmc\", " + kvm + "}" << "/kvm/0" << true;
        QTest::newRow("OpenBMC by its Oem object") << "{\"Oem\": {\"OpenBmc\": {}}, " + kvm + "}" << "/kvm/0" << true;
        QTest::newRow("another controller announcing KVMIP") << "{\"Model\": \"iDRAC\", " + kvm + "}" << "" << false;
        QTest::newRow("model in another case") << "{\"Model\": \"openbmc\", " + kvm + "}" << "" << false;
        QTest::newRow("enabled as a string") << QByteArray(R"({"Model": "OpenBmc", "GraphicalConsole": {"ServiceEnabled": "true", "ConnectTypesSupported": ["KVMIP"]}})")
                                             << "" << true;
        QTest::newRow("no KVMIP") << QByteArray(R"({"Model": "OpenBmc", "GraphicalConsole": {"ServiceEnabled": true, "ConnectTypesSupported": ["SSH"]}})")
                                  << "" << true;
    }
    void theConsoleIsRfbOnlyOnAnnouncingOpenBmc()
    {
        QFETCH(QByteArray, manager);
        QFETCH(QString, path);
        QFETCH(bool, openBmc);
        const QJsonObject resource = QJsonDocument::fromJson(manager).object();
        QCOMPARE(redfish::kvmPathOf(resource), path);
        QCOMPARE(redfish::isOpenBmc(resource), openBmc);
    }

    void theVendorIsAmiInAnyCase()
    {
        QVERIFY(redfish::isAmi(objectOf(R"({"Vendor": " ami "})")));
        QVERIFY(!redfish::isAmi(objectOf(R"({"Vendor": "AMI Inc."})")));
        QVERIFY(!redfish::isAmi(objectOf("{}")));
    }

    void aMonitorSwitchReads_data()
    {
        QTest::addColumn<QByteArray>("value"); // the member's JSON value, or empty for none
        QTest::addColumn<int>("reads");        // 0 not said, 1 off, 2 on
        QTest::newRow("missing") << QByteArray() << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("false") << QByteArray("false") << 1;
        QTest::newRow("true") << QByteArray("true") << 2;
        QTest::newRow("zero") << QByteArray("0") << 1;
        QTest::newRow("a number") << QByteArray("0.5") << 2;
        QTest::newRow("Disabled with a blank") << QByteArray("\"Disabled \"") << 1;
        QTest::newRow("OFF with separators") << QByteArray("\"\\u001c OFF\\u001f\"") << 1;
        QTest::newRow("only blanks") << QByteArray("\"  \"") << 0;
        QTest::newRow("yes") << QByteArray("\"yes\"") << 2;
        QTest::newRow("an array") << QByteArray("[]") << 2;
    }
    void aMonitorSwitchReads()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, reads);
        const QByteArray json = value.isEmpty() ? QByteArray("{}") : QByteArray("{\"s\": " + value + "}");
        const QJsonObject holder = QJsonDocument::fromJson(json).object();
        QCOMPARE(int(redfish::switchSetting(holder.value("s"))), reads);
    }

    void cookiesAndPassesFitTheirRules_data()
    {
        QTest::addColumn<QByteArray>("setCookies"); // Set-Cookie lines joined by "\n"
        QTest::addColumn<QByteArray>("text");       // the cookie text; "-" for none
        QTest::newRow("one") << QByteArray("QSESSIONID=ab12; path=/; secure;HttpOnly") << QByteArray("QSESSIONID=ab12");
        QTest::newRow("two in order") << QByteArray("b=2\na=1") << QByteArray("b=2; a=1");
        QTest::newRow("a value with a space") << QByteArray("a=\"x y\"") << QByteArray("-");
        QTest::newRow("a value with a comma") << QByteArray("a=x,y") << QByteArray("-");
        QTest::newRow("none") << QByteArray() << QByteArray("-");
    }
    void cookiesAndPassesFitTheirRules()
    {
        QFETCH(QByteArray, setCookies);
        QFETCH(QByteArray, text);
        QList<QNetworkCookie> cookies;
        for (const QByteArray& line : setCookies.split('\n')) {
            if (!line.isEmpty())
                cookies += QNetworkCookie::parseCookies(line);
        }
        const std::optional<QByteArray> made = redfish::cookieTextOf(cookies);
        QCOMPARE(made.value_or("-"), text);
    }

    void aPassIsOneWordOfPrintableAscii()
    {
        QVERIFY(redfish::fitsPassRule(QString(128, u'p')));
        QVERIFY(!redfish::fitsPassRule(QString(129, u'p')));
        QVERIFY(!redfish::fitsPassRule(QStringLiteral("two words")));
        QVERIFY(!redfish::fitsPassRule(QString()));
        QVERIFY(redfish::fitsCookieRule(QStringLiteral("tok-1.2_3~x")));
        QVERIFY(!redfish::fitsCookieRule(QStringLiteral("a;b")));
    }
};

QTEST_GUILESS_MAIN(TestRedfishConsoleRules)
#include "tst_redfish_console_rules.moc"
