#include "core/updates/release_version.h"
#include "core/updates/update_addresses.h"
#include "core/updates/program_updates.h"
#include "core/updates/update_build.h"

#include <QTest>
#include <QUrl>

using namespace zorv::core;

namespace {

const ReleaseHosts hosts{QStringLiteral("github.com"),
                         {QStringLiteral("objects.githubusercontent.com"),
                          QStringLiteral("release-assets.githubusercontent.com")}};

} // namespace

class UpdateRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionsAreThreeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("major"); // -1: refused
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");
        QTest::newRow("0.0.0") << "0.0.0" << 0 << 0 << 0;
        QTest::newRow("0.2.0") << "0.2.0" << 0 << 2 << 0;
        QTest::newRow("65535.0.1") << "65535.0.1" << 65535 << 0 << 1;
        QTest::newRow("10.20.30") << "10.20.30" << 10 << 20 << 30;
        QTest::newRow("leading zero") << "1.02.3" << -1 << 0 << 0;
        QTest::newRow("two numbers") << "1.2" << -1 << 0 << 0;
        QTest::newRow("four numbers") << "1.2.3.4" << -1 << 0 << 0;
        QTest::newRow("65536") << "1.2.65536" << -1 << 0 << 0;
        QTest::newRow("six digits") << "1.2.000001" << -1 << 0 << 0;
        QTest::newRow("70000") << "1.2.70000" << -1 << 0 << 0;
        QTest::newRow("empty part") << "1..3" << -1 << 0 << 0;
        QTest::newRow("trailing point") << "1.2.3." << -1 << 0 << 0;
        QTest::newRow("space") << " 1.2.3" << -1 << 0 << 0;
        QTest::newRow("sign") << "+1.2.3" << -1 << 0 << 0;
        QTest::newRow("other digits") << QStringLiteral("1.2.\u0663") << -1 << 0 << 0;
        QTest::newRow("empty") << "" << -1 << 0 << 0;
    }
    void versionsAreThreeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, patch);
        const auto version = releaseVersion(text);
        if (major < 0) {
            QVERIFY(!version);
            return;
        }
        QVERIFY(version);
        QCOMPARE(version->major, major);
        QCOMPARE(version->minor, minor);
        QCOMPARE(version->patch, patch);
    }

    void versionsCompareNumberByNumber()
    {
        QVERIFY(*releaseVersion(u"0.10.0") > *releaseVersion(u"0.9.9"));
        QVERIFY(*releaseVersion(u"1.0.0") > *releaseVersion(u"0.65535.65535"));
        QVERIFY(*releaseVersion(u"2.3.4") == *releaseVersion(u"2.3.4"));
        QVERIFY(*releaseVersion(u"2.3.4") < *releaseVersion(u"2.3.5"));
    }

    void updateAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain") << "https://updates.example/devozid/stable.json" << true << true;
        QTest::newRow("port 443") << "https://updates.example:443/a" << true << true;
        QTest::newRow("other port") << "https://updates.example:8443/a" << true << false;
        QTest::newRow("http") << "http://updates.example/a" << false << false;
        QTest::newRow("user") << "https://me@updates.example/a" << false << false;
        QTest::newRow("password") << "https://:pw@updates.example/a" << false << false;
        QTest::newRow("query") << "https://updates.example/a?b=c" << false << true;
        QTest::newRow("empty query") << "https://updates.example/a?" << false << true;
        QTest::newRow("fragment") << "https://updates.example/a#b" << false << false;
        QTest::newRow("no host") << "https:///a" << false << true;
        QTest::newRow("2048 characters") << "https://updates.example/" + QString(2048 - 24, u'a') << true << true;
        QTest::newRow("2049 characters") << "https://updates.example/" + QString(2049 - 24, u'a') << false << true;
        QTest::newRow("4097 characters") << "https://updates.example/" + QString(4097 - 24, u'a') << false << false;
        QTest::newRow("encoded longer") << "https://updates.example/" + QString(400, u'\u00e9') << false << true;
    }
    void updateAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, update);
        QFETCH(bool, plain);
        const QUrl url(address, QUrl::StrictMode);
        QCOMPARE(isUpdateAddress(url), update);
        QCOMPARE(isPlainHttpsAddress(url), plain);
    }

    void onlyTheReleaseRedirectIsFollowed_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("followed");
        const QString release = QStringLiteral("https://github.com/zorv/desktop/releases/download/v0.3.0/zorv-setup.tar.gz");
        const QString asset = QStringLiteral("https://objects.githubusercontent.com/store/1234?sig=abc&exp=1");
        QTest::newRow("release to asset") << release << asset << true;
        QTest::newRow("release to the second asset host")
            << release << "https://release-assets.githubusercontent.com/x/y" << true;
        QTest::newRow("asset host to asset host") << asset << asset << false;
        QTest::newRow("to another host") << release << "https://evil.example/x" << false;
        QTest::newRow("to a host ending like an asset host")
            << release << "https://x.objects.githubusercontent.com/y" << false;
        QTest::newRow("to http") << release << "http://objects.githubusercontent.com/x" << false;
        QTest::newRow("to a port") << release << "https://objects.githubusercontent.com:8443/x" << false;
        QTest::newRow("to a user") << release << "https://u@objects.githubusercontent.com/x" << false;
        QTest::newRow("from another host") << "https://gitlab.example/zorv/desktop/releases/download/v/f" << asset << false;
        QTest::newRow("from a subdomain") << "https://www.github.com/zorv/desktop/releases/download/v/f" << asset << false;
        QTest::newRow("from another path") << "https://github.com/zorv/desktop/archive/v0.3.0.tar.gz" << asset << false;
        QTest::newRow("from a deeper path") << "https://github.com/zorv/desktop/releases/download/v/f/g" << asset << false;
        QTest::newRow("from a dot segment") << "https://github.com/zorv/desktop/releases/download/./f" << asset << false;
        QTest::newRow("from dot-dot") << "https://github.com/zorv/../releases/download/v/f" << asset << false;
        QTest::newRow("from an odd owner") << "https://github.com/zo%20rv/desktop/releases/download/v/f" << asset << false;
        QTest::newRow("from a query") << release + "?a=b" << asset << false;
        QTest::newRow("from a port") << "https://github.com:444/zorv/desktop/releases/download/v/f" << asset << false;
        QTest::newRow("from port 443") << "https://github.com:443/zorv/desktop/releases/download/v/f" << asset << true;
    }
    void onlyTheReleaseRedirectIsFollowed()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, followed);
        QCOMPARE(isReleaseRedirect(QUrl(from, QUrl::StrictMode), QUrl(to, QUrl::StrictMode), hosts), followed);
        QVERIFY(!isReleaseRedirect(QUrl(from, QUrl::StrictMode), QUrl(to, QUrl::StrictMode), ReleaseHosts{}));
    }

    void eachCopyAsksForItsOwnFeedFile_data()
    {
        QTest::addColumn<Processor>("target");
        QTest::addColumn<Packaging>("packaging");
        QTest::addColumn<QString>("file");
        QTest::newRow("x64 setup") << Processor::x64 << Packaging::setup << "stable-linux-x64-setup.json";
        QTest::newRow("x64 portable") << Processor::x64 << Packaging::portable << "stable-linux-x64-portable.json";
        QTest::newRow("arm64 setup") << Processor::arm64 << Packaging::setup << "stable-linux-arm64-setup.json";
        QTest::newRow("arm64 portable") << Processor::arm64 << Packaging::portable << "stable-linux-arm64-portable.json";
    }
    void eachCopyAsksForItsOwnFeedFile()
    {
        QFETCH(Processor, target);
        QFETCH(Packaging, packaging);
        QFETCH(QString, file);
        QCOMPARE(feedAddress(QUrl(QStringLiteral("https://updates.example:8443/devozid/stable.json")), target, packaging),
                 QUrl("https://updates.example:8443/devozid/" + file));
        QCOMPARE(feedAddress(QUrl(QStringLiteral("http://updates.example/devozid/stable.json")), target, packaging), QUrl());
        QCOMPARE(feedAddress(QUrl(QStringLiteral("https://updates.example/devozid/stable.json?x")), target, packaging),
                 QUrl());
    }

    // The build's own settings are usable ones: a base feed address that passes, hosts to
    // redirect between, and a key that is either 64 bytes or none at all.
    void theBuildsSettingsAreSound()
    {
        const UpdateBuild build = programUpdates();
        QVERIFY(isUpdateAddress(updateFeedBase(build)));
        QCOMPARE(updateFeedBase(build).path(), QStringLiteral("/devozid/stable.json"));
        const auto buildHosts = updateReleaseHosts(build);
        QVERIFY(!buildHosts.release.isEmpty());
        QCOMPARE(buildHosts.assets.size(), 2);
        QVERIFY(updateFeedKey(build).isEmpty() || updateFeedKey(build).size() == 64);
        // A key that is not 128 hexadecimal digits is none.
        QVERIFY(updateFeedKey({"", "0123", "", "", ""}).isEmpty());
        QCOMPARE(updateFeedKey({"", QByteArray(128, 'a').constData(), "", "", ""}), QByteArray(64, char(0xaa)));
        QVERIFY(authoritiesOf(updateAuthority({"", "", "", "", "bm90IGEgY2VydGlmaWNhdGU="})).isEmpty());
        // An authority the build names reads as one: one that did not would leave the requests
        // trusting the system's.
        QVERIFY(updateAuthority(build).isEmpty() || authoritiesOf(updateAuthority(build)).size() == 1);
    }
};

QTEST_GUILESS_MAIN(UpdateRulesTest)
#include "tst_update_rules.moc"
