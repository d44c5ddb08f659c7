// test-needs: keyring display
// test-links: x11
// A Redfish controller's looks in the real program, timed where they arrive: the binary in a
// throwaway profile whose wall holds one server behind the fake controller of
// tests/peers/bmc/redfish_peer.py. Each look reads the server's ComputerSystem first; the
// fake tells when each read came. The window asks its statuses every 4 s, and the looks keep
// their own paces beside that: 10 s from the end of one to the next, and 4 s while the last
// good status stands in for looks that fail.
#include "core/support/redfish_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c78");
const QString systemRead = QStringLiteral("GET /redfish/v1/Systems/1");

// When each look began: the first read of the system of each look, reads closer than 2 s to
// the one before (a read sent again on a new connection) belonging to the same look.
QList<qint64> looksAt(const test::TestPeer& controller)
{
    QList<qint64> looks;
    qint64 last = -1000000;
    for (const qint64 at : test::timesAtRedfish(controller, systemRead)) {
        if (at - last >= 2000)
            looks << at;
        last = at;
    }
    return looks;
}

// The gaps between the looks from the one numbered `from` on.
QList<qint64> gapsOf(const QList<qint64>& looks, qsizetype from)
{
    QList<qint64> gaps;
    for (qsizetype i = from + 1; i < looks.size(); ++i)
        gaps << looks[i] - looks[i - 1];
    return gaps;
}

QString shown(const QList<qint64>& gaps)
{
    QStringList texts;
    for (const qint64 gap : gaps)
        texts << QString::number(gap);
    return u"gaps (ms): " + texts.join(u", ");
}

} // namespace

class RedfishLooksInTheProgramTest : public QObject {
    Q_OBJECT

    test::TestPeer controller;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(test::startRedfish(controller, controllerUuid), qPrintable(controller.trouble()));
    }

    void theLooksKeepTheirPaces()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        const core::OwnKvm server = ProgramRig::device(QStringLiteral("0000f001"), QStringLiteral("Server"),
            QStringLiteral("redfish"), controller.url(QStringLiteral("https")),
            test::certificatePin(QStringLiteral("self-plain")));
        rig.change([&](core::SettingsValues& values) { values.kvms = {server}; });
        QVERIFY(ProgramRig::holdPassword(server, QStringLiteral("test")));
        std::unique_ptr<QProcess> program;
        const auto window = rig.startFocused(program);
        QVERIFY(window);

        // While the server answers: a look every 10 s, and the time a look takes.
        QVERIFY2(waitUntil([&] { return looksAt(controller).size() >= 3; }, 40000),
                 qPrintable(shown(gapsOf(looksAt(controller), 0))));
        const QList<qint64> paced = gapsOf(looksAt(controller), 0);
        qInfo("answered, %s", qPrintable(shown(paced)));
        for (const qint64 gap : paced)
            QVERIFY2(gap >= 10000 && gap < 11000, qPrintable(shown(paced)));

        // It stops answering: the card still shows what it last saw, and the looks come every 4 s.
        pokeRedfish(controller, QStringLiteral("/control/drop/redfish/v1/Systems/1"));
        const qsizetype answered = looksAt(controller).size();
        QVERIFY2(waitUntil([&] { return looksAt(controller).size() >= answered + 4; }, 30000),
                 qPrintable(shown(gapsOf(looksAt(controller), 0))));
        const QList<qint64> stale = gapsOf(looksAt(controller), answered);
        qInfo("failing, %s", qPrintable(shown(stale)));
        for (const qint64 gap : stale)
            QVERIFY2(gap >= 4000 && gap < 5000, qPrintable(shown(stale)));
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        QString words;
        QVERIFY2(waitUntil([&] {
            words = cardWords(reader, program->processId(), QStringLiteral("Server"));
            return words.startsWith(QStringLiteral("Its screen is not shown: "));
        }, 3000), qPrintable(words));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(RedfishLooksInTheProgramTest)
#include "tst_redfish_looks_in_the_program.moc"
