// test-needs: keyring display
// test-links: x11
// A JetKVM whose saved password is wrong, on one wall with Redfish controllers, in the real
// program: the binary in a throwaway profile beside the fake JetKVM and the fake controllers,
// kept-alive ones as bmcweb serves and ones that serve a single connection at a time and wait
// on it for a request. The JetKVM's card is read as a screen reader reads it.
#include "core/support/jetkvm_rig.h"
#include "core/support/redfish_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

using namespace zorv;
using namespace person;

class RefusedSignInBesideControllersTest : public QObject {
    Q_OBJECT

    test::JetKvmRig refusing;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(refusing.start(QStringLiteral("self-plain"), {QStringLiteral("--device-id"),
                                                               QStringLiteral("jetkvm-refuses00")}),
                 qPrintable(refusing.trouble()));
    }

    void theRefusedCardSaysWhy_data()
    {
        QTest::addColumn<int>("controllers");
        QTest::addColumn<bool>("oneAtATime");
        QTest::addColumn<bool>("jetFirst");
        QTest::newRow("after a kept-alive controller") << 1 << false << false;
        QTest::newRow("before a kept-alive controller") << 1 << false << true;
        QTest::newRow("before three controllers serving one connection at a time") << 3 << true << true;
    }

    // The refused sign-in is told on the card within seconds, whatever the controllers beside
    // it keep waiting.
    void theRefusedCardSaysWhy()
    {
        QFETCH(int, controllers);
        QFETCH(bool, oneAtATime);
        QFETCH(bool, jetFirst);
        std::vector<std::unique_ptr<test::TestPeer>> peers;
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        QList<core::OwnKvm> wall;
        for (int i = 0; i < controllers; ++i) {
            const QString uuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0d%1").arg(i, 2, 10, QLatin1Char('0'));
            peers.push_back(std::make_unique<test::TestPeer>());
            QVERIFY2(test::startRedfish(*peers.back(), uuid,
                                        oneAtATime ? QStringList{QStringLiteral("--one-at-a-time")} : QStringList{}),
                     qPrintable(peers.back()->trouble()));
            wall << ProgramRig::device(QStringLiteral("0000e0%1").arg(i, 2, 10, QLatin1Char('0')),
                                       QStringLiteral("Server %1").arg(i + 1), QStringLiteral("redfish"),
                                       peers.back()->url(QStringLiteral("https")),
                                       test::certificatePin(QStringLiteral("self-plain")));
        }
        const core::OwnKvm jet = ProgramRig::device(QStringLiteral("0000e100"), QStringLiteral("Refusing"),
                                                    QStringLiteral("jetkvm"), refusing.address(), refusing.pin());
        if (jetFirst)
            wall.prepend(jet);
        else
            wall.append(jet);
        rig.change([&](core::SettingsValues& values) { values.kvms = wall; });
        for (const core::OwnKvm& kvm : wall)
            QVERIFY(ProgramRig::holdPassword(kvm, kvm.kind == u"jetkvm" ? QStringLiteral("not its password")
                                                                      : QStringLiteral("test")));
        std::unique_ptr<QProcess> program;
        QElapsedTimer started;
        started.start();
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();

        // As alone, the card says it within about five seconds of the start.
        QString said;
        QVERIFY2(waitUntil([&] {
            said = cardWords(reader, pid, QStringLiteral("Refusing"));
            return said == QStringLiteral("Login failed \u00B7 Login rejected - check the password \u00B7 Update login");
        }, 15000), qPrintable(said + u" after " + QString::number(started.elapsed()) + u" ms"));
        qInfo("told after %lld ms", static_cast<long long>(started.elapsed()));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(RefusedSignInBesideControllersTest)
#include "tst_refused_sign_in_beside_controllers.moc"
