#include "support/kvmd_rig.h"

#include "core/localwall/one_sign_in.h"
#include "core/wall/driver_paces.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv::core;
using zorv::test::answerTo;
using zorv::test::codeOf;
using zorv::test::messageOf;

// One sign-in against the fake kvmd: what it says of the device, its failures without the
// words of a driver that tries again by itself, and the families it makes no driver for.
class OneSignInTest : public zorv::test::KvmdRigTest {
    Q_OBJECT

    DriverPaces paces() const
    {
        DriverPaces made;
        made.kvmd = rig.paces;
        return made;
    }
    OneSignIn::Details details() const
    {
        OneSignIn::Details at;
        at.address = rig.address();
        at.user = QStringLiteral("admin");
        return at;
    }

private Q_SLOTS:
    void saysWhatAnswers()
    {
        auto made = OneSignIn::make(QStringLiteral("kvmd"), details(), QStringLiteral("test"), paces(), {});
        QVERIFY(made.ok());
        const auto said = answerTo<OneSignIn::Said>([&](auto answer) { made.value()->identify(std::move(answer)); });
        QVERIFY2(said.ok(), qPrintable(messageOf(said)));
        QCOMPARE(said.value().firstText, QStringLiteral("v4plus"));
        QCOMPARE(said.value().secondText, QStringLiteral("3.291"));
        QVERIFY(!said.value().number);
        QVERIFY(rig.count(QStringLiteral("POST /api/auth/login")) == 1);
    }

    void aWrongPasswordIsNotAskedAgain()
    {
        auto made = OneSignIn::make(QStringLiteral("kvmd"), details(), QStringLiteral("not it"), paces(), {});
        QVERIFY(made.ok());
        const auto said = answerTo<OneSignIn::Said>([&](auto answer) { made.value()->identify(std::move(answer)); });
        QCOMPARE(codeOf(said), QStringLiteral("auth_failed"));
        QVERIFY2(!messageOf(said).endsWith(u" It is asked again shortly."), qPrintable(messageOf(said)));
        // The typed password is tried at once when its waits are forgotten.
        OneSignIn::forgetPacing(QStringLiteral("kvmd"), details(), QStringLiteral("test"), paces());
        auto again = OneSignIn::make(QStringLiteral("kvmd"), details(), QStringLiteral("test"), paces(), {});
        QVERIFY(answerTo<OneSignIn::Said>([&](auto answer) { again.value()->identify(std::move(answer)); }).ok());
    }

    void familiesWithoutADriver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("upper case") << "KVMD";
        QTest::newRow("unknown") << "amt";
        QTest::newRow("no driver in this program") << "proxmox";
    }
    void familiesWithoutADriver()
    {
        QFETCH(QString, kind);
        const auto made = OneSignIn::make(kind, details(), QStringLiteral("test"), paces(), {});
        QCOMPARE(codeOf(made), QStringLiteral("invalid"));
        QCOMPARE(messageOf(made), QStringLiteral("This program does not speak to that family of device itself."));
    }
};

QTEST_GUILESS_MAIN(OneSignInTest)
#include "tst_one_sign_in.moc"
