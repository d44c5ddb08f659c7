#include "ui/actions/bulk_run.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using ui::BulkRun;

namespace {

// The ways of a run over machines named "m0", "m1", ...: sends wait for the test's answer.
struct Run {
    struct Sent {
        QString key;
        core::Action action;
        std::function<void(base::Result<core::Done>)> done;
    };
    QList<Sent> sent;
    QHash<QString, QString> underWay;
    // Why a machine cannot take the action; none where it can.
    QHash<QString, QString> cannot;
    QStringList cleared;
    QStringList succeeded;
    std::unique_ptr<BulkRun> run;

    Run()
    {
        BulkRun::Ways ways;
        ways.underWay = [this](const QString& key) { return underWay.value(key); };
        ways.markUnderWay = [this](const QString& key, const QString& title) { underWay.insert(key, title); };
        ways.clearUnderWay = [this](const QString& key) {
            underWay.remove(key);
            cleared.append(key);
        };
        ways.send = [this](const core::Machine& machine, const core::Action& action,
                           std::function<void(base::Result<core::Done>)> done) {
            sent.append({machine.id, action, std::move(done)});
        };
        ways.mayHaveBeenDone = [](const core::Machine&, const base::Error& error) { return error.is("timeout"); };
        ways.succeeded = [this](const core::Machine& machine, const ui::Ask&) { succeeded.append(machine.id); };
        ways.cannot = [this](const core::Machine& machine, const core::Action&) { return cannot.value(machine.id); };
        run = std::make_unique<BulkRun>(ways, 1000);
    }
    static QList<core::Machine> machines(int n)
    {
        QList<core::Machine> all;
        for (int i = 0; i < n; ++i) {
            core::Machine machine;
            machine.id = QStringLiteral("m%1").arg(i);
            machine.name = machine.id;
            all.append(machine);
        }
        return all;
    }
    void begin(int n, std::optional<int> pace = std::nullopt)
    {
        ui::Ask ask;
        ask.title = QStringLiteral("Keep awake");
        ask.action = core::Action(QStringLiteral("jiggler_on"));
        ask.doneText = QStringLiteral("mouse jiggler on");
        run->begin(machines(n), ask, pace, QStringLiteral("batch-1"));
    }
    // Answers the send to that machine.
    void answer(const QString& key, base::Result<core::Done> result)
    {
        for (int i = 0; i < sent.size(); ++i) {
            if (sent[i].key == key && sent[i].done) {
                auto done = std::move(sent[i].done);
                sent[i].done = nullptr;
                done(std::move(result));
                return;
            }
        }
        QFAIL("no send waits for that machine");
    }
    QStringList sentTo() const
    {
        QStringList keys;
        for (const Sent& one : sent)
            keys.append(one.key);
        return keys;
    }
    QStringList states() const
    {
        QStringList all;
        for (const BulkRun::Row& row : run->rows())
            all.append(row.state.isEmpty() ? u"."_qs : row.state);
        return all;
    }
};

const base::Error refused(QStringLiteral("auth_failed"), QStringLiteral("The password was refused."));
const base::Error silent(QStringLiteral("timeout"), QStringLiteral("No answer."));

} // namespace

class TestBulkRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A machine that cannot take the action is not sent to: its row says why, it counts as
    // done, neither as failed nor as not sent, and no retry sends to it, whatever the others did.
    void machinesThatCannotAreLeftOut_data()
    {
        QTest::addColumn<bool>("oneFails");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("again");
        QTest::newRow("the others succeed") << false << "2 succeeded, 1 cannot do this." << "";
        QTest::newRow("one of the others fails") << true << "1 succeeded, 1 failed, 1 cannot do this." << "Retry failed";
    }
    void machinesThatCannotAreLeftOut()
    {
        QFETCH(bool, oneFails);
        Run r;
        const QString why = QStringLiteral("Not sent: it has no mouse jiggler.");
        r.cannot.insert(QStringLiteral("m1"), why);
        r.begin(3);
        QCOMPARE(r.sentTo(), (QStringList{"m0", "m2"}));
        QCOMPARE(r.states(), (QStringList{".", "skipped", "."}));
        QCOMPARE(r.run->rows().at(1).text, why);
        QVERIFY(!r.underWay.contains(QStringLiteral("m1")));
        r.answer(QStringLiteral("m0"), core::Done{});
        QCOMPARE(r.run->summary(), QStringLiteral("2 of 3 done…"));
        r.answer(QStringLiteral("m2"), oneFails ? base::Result<core::Done>(refused) : core::Done{});
        QVERIFY(!r.run->running());
        QTEST(r.run->summary(), "summary");
        QTEST(r.run->view().value(QStringLiteral("again")).toString(), "again");
        QVERIFY(!r.run->allSucceeded());

        r.run->retry();
        QCOMPARE(r.sentTo().size(), oneFails ? 3 : 2);
        if (oneFails)
            QCOMPARE(r.sentTo().last(), QStringLiteral("m2"));
        QCOMPARE(r.run->rows().at(1).text, why);
    }

    // A few at a time: four in flight, each answer sends the next, in the order given.
    void fewAtATime()
    {
        Run r;
        r.begin(10);
        QCOMPARE(r.sentTo(), (QStringList{"m0", "m1", "m2", "m3"}));
        QCOMPARE(r.run->rows().at(5).text, QStringLiteral("Waiting…"));
        QCOMPARE(r.sent.first().action.batch, QStringLiteral("batch-1"));
        QCOMPARE(r.underWay.value(QStringLiteral("m2")), QStringLiteral("Keep awake"));
        r.answer(QStringLiteral("m2"), core::Done{});
        QCOMPARE(r.sentTo().last(), QStringLiteral("m4"));
        QCOMPARE(r.run->inFlight(), 4);
        for (int i = 0; i < 10; ++i) {
            if (i != 2)
                r.answer(QStringLiteral("m%1").arg(i), core::Done{i == 0 ? QStringLiteral("on") : QString()});
            QVERIFY(r.run->inFlight() <= 4);
        }
        QCOMPARE(r.sentTo().size(), 10);
        QVERIFY(!r.run->running());
        QCOMPARE(r.run->summary(), QStringLiteral("Done on all 10 KVMs."));
        QCOMPARE(r.run->rows().at(0).text, QStringLiteral("on"));
        QCOMPARE(r.run->rows().at(1).text, QStringLiteral("mouse jiggler on"));
        QCOMPARE(r.succeeded.size(), 10);
        QVERIFY(r.underWay.isEmpty());
    }

    void oneMachine()
    {
        Run r;
        QSignalSpy finished(r.run.get(), &BulkRun::finished);
        r.begin(1);
        r.answer(QStringLiteral("m0"), core::Done{});
        QCOMPARE(r.run->summary(), QStringLiteral("Done on the KVM."));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(r.run->view().value(QStringLiteral("title")).toString(), QStringLiteral("Keep awake · 1 KVMs"));
    }

    // One after the other: the next send waits for the answer and then for the pace.
    void paced_data()
    {
        QTest::addColumn<int>("pace");
        QTest::newRow("right after") << 0;
        QTest::newRow("10 s") << 10;
        QTest::newRow("30 s") << 30;
        QTest::newRow("2 min") << 120;
    }
    void paced()
    {
        QFETCH(int, pace);
        Run r;
        r.begin(3, pace);
        QCOMPARE(r.sentTo(), QStringList{"m0"});
        r.answer(QStringLiteral("m0"), core::Done{});
        if (pace > 0) {
            QCOMPARE(r.sentTo().size(), 1);
            QCOMPARE(r.run->pauseMs(), pace * 1000);
            QCOMPARE(r.run->summary(), QStringLiteral("1 of 3 done… Next in %1 s.").arg(pace));
            r.run->endPause();
        }
        QCOMPARE(r.sentTo(), (QStringList{"m0", "m1"}));
        r.answer(QStringLiteral("m1"), core::Done{});
        if (pace > 0)
            r.run->endPause();
        r.answer(QStringLiteral("m2"), core::Done{});
        // No pause after the last one.
        QCOMPARE(r.run->pauseMs(), 0);
        QVERIFY(!r.run->running());
    }

    // Two succeeded, one failed, one without an answer, two not sent; then retry.
    void stopAndRetry()
    {
        Run r;
        r.begin(6, 0);
        r.answer(QStringLiteral("m0"), core::Done{});
        r.answer(QStringLiteral("m1"), refused);
        r.answer(QStringLiteral("m2"), silent);
        r.answer(QStringLiteral("m3"), core::Done{});
        QCOMPARE(r.sentTo().size(), 5);
        r.run->stop();
        QVERIFY(r.run->stopping());
        QCOMPARE(r.states(), (QStringList{"ok", "bad", "unknown", "ok", ".", "skipped"}));
        QCOMPARE(r.run->rows().at(5).text, QStringLiteral("Not sent"));
        QCOMPARE(r.run->rows().at(1).text, QStringLiteral("The password was refused."));
        QCOMPARE(r.run->rows().at(2).text, QStringLiteral("No answer. It may have been done."));
        r.run->stop();
        r.answer(QStringLiteral("m4"), refused);
        QVERIFY(!r.run->running());
        QCOMPARE(r.run->summary(), QStringLiteral("2 succeeded, 2 failed, 1 without an answer, 1 not sent."));
        QCOMPARE(r.run->view().value(QStringLiteral("again")).toString(), QStringLiteral("Retry failed, send the rest"));

        r.sent.clear();
        r.run->retry();
        QCOMPARE(r.sentTo(), QStringList{"m1"});
        QCOMPARE(r.states(), (QStringList{"ok", ".", "unknown", "ok", ".", "."}));
        r.answer(QStringLiteral("m1"), core::Done{});
        r.answer(QStringLiteral("m4"), core::Done{});
        r.answer(QStringLiteral("m5"), core::Done{});
        QCOMPARE(r.run->summary(), QStringLiteral("Done on all 3 KVMs."));
        QCOMPARE(r.run->view().value(QStringLiteral("title")).toString(), QStringLiteral("Keep awake · 6 KVMs"));
        QCOMPARE(r.run->view().value(QStringLiteral("again")).toString(), QString());
    }

    void againWords()
    {
        Run r;
        r.begin(2, 0);
        r.run->stop();
        r.answer(QStringLiteral("m0"), core::Done{});
        QCOMPARE(r.run->view().value(QStringLiteral("again")).toString(), QStringLiteral("Send the rest"));
        r.run->retry();
        r.answer(QStringLiteral("m1"), refused);
        QCOMPARE(r.run->view().value(QStringLiteral("again")).toString(), QStringLiteral("Retry failed"));
        QCOMPARE(r.run->summary(), QStringLiteral("0 succeeded, 1 failed."));
    }

    // A machine with something under way is not sent to and counts as failed.
    void underWaySkipped()
    {
        Run r;
        r.underWay.insert(QStringLiteral("m1"), QStringLiteral("Reboot KVM"));
        r.begin(3);
        QCOMPARE(r.sentTo(), (QStringList{"m0", "m2"}));
        QCOMPARE(r.run->rows().at(1).state, QStringLiteral("bad"));
        QCOMPARE(r.run->rows().at(1).text, QStringLiteral("\"Reboot KVM\" is still under way here"));
        r.answer(QStringLiteral("m0"), core::Done{});
        QCOMPARE(r.run->summary(), QStringLiteral("2 of 3 done…"));
        r.answer(QStringLiteral("m2"), core::Done{});
        QCOMPARE(r.run->summary(), QStringLiteral("2 succeeded, 1 failed."));
        QCOMPARE(r.underWay.value(QStringLiteral("m1")), QStringLiteral("Reboot KVM"));
    }

    // Answers of an earlier start only drop their under-way marks.
    void staleAnswers()
    {
        Run r;
        r.begin(2);
        r.run->clear();
        QVERIFY(r.run->view().isEmpty());
        r.answer(QStringLiteral("m0"), refused);
        QCOMPARE(r.cleared, QStringList{"m0"});
        QVERIFY(r.run->rows().isEmpty());
        // m1's mark still stands: the new start does not send to it.
        r.begin(2);
        QCOMPARE(r.sentTo(), (QStringList{"m0", "m1", "m0"}));
        QCOMPARE(r.states(), (QStringList{".", "bad"}));
        r.answer(QStringLiteral("m1"), core::Done{});
        QCOMPARE(r.cleared, (QStringList{"m0", "m1"}));
        QCOMPARE(r.states(), (QStringList{".", "bad"}));
        QCOMPARE(r.run->inFlight(), 1);
        r.answer(QStringLiteral("m0"), core::Done{});
        QCOMPARE(r.run->summary(), QStringLiteral("1 succeeded, 1 failed."));
    }

    void beginIgnored()
    {
        Run r;
        r.begin(0);
        QVERIFY(!r.run->running());
        r.begin(2);
        r.begin(5);
        QCOMPARE(r.run->rows().size(), 2);
    }

    // An answer after the run is gone is dropped.
    void runGone()
    {
        Run r;
        r.begin(1);
        auto done = std::move(r.sent[0].done);
        r.run.reset();
        done(core::Done{});
        QVERIFY(r.cleared.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBulkRun)
#include "tst_bulk_run.moc"
