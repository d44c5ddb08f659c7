// test-needs: keyring
#include "support/kvmd_fake.h"
#include "support/local_wall_rig.h"
#include "support/settings_fixture.h"

#include "core/net/line_threads.h"
#include "core/net/network_end.h"
#include "core/net/network_share.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace zorv::core;
using zorv::test::KvmdFake;
using zorv::test::WallRig;

namespace {

// The names of this process's threads, but for the thread pools' of Qt and GLib (the keyring's
// calls run on GLib's): a pool ends a thread of its own once it has been idle a while (Qt's
// after 30 s, GLib's after 15 s), which a test run slowly on a busy machine outlasts.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll().trimmed());
        if (name != u"Thread (pooled)" && !name.startsWith(u"pool-"))
            names << name;
    }
    names.sort();
    return names;
}

// The threads now that were not there before (by name, each counted): a wall leaves none. One
// that was there and went is no leak (a thread started beside the wall's, still bearing the
// program's name when the list was read).
QStringList leftSince(const QStringList& before)
{
    QStringList left = threadNames();
    for (const QString& name : before)
        left.removeOne(name);
    return left;
}

} // namespace

class LocalWallThreadsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Walls made and ended one after another, the devices of each at a port of their own (so
    // the next wall's lines are new): while a wall lives its devices share a few network
    // managers at most, never those of the last wall; once a wall has ended, none of them and no thread
    // of the wall is left. The next wall is made once the last one's managers have gone, or at
    // once, with no event between (as a program that makes its wall afresh does).
    void endedWallsLeaveNoThreadBehind_data()
    {
        QTest::addColumn<bool>("backToBack");
        QTest::newRow("each wall once the last has gone") << false;
        QTest::newRow("walls back to back") << true;
    }
    void endedWallsLeaveNoThreadBehind()
    {
        QFETCH(bool, backToBack);
        constexpr int devices = 50;
        constexpr int fewest = (devices + NetworkShare::linesPerManager - 1) / NetworkShare::linesPerManager;
        WallRig rig;
        (void)networkEnd(); // the process's own, kept for its life
        (void)sharedLineThread(); // so is the thread the devices' short requests share
        QStringList before; // the threads before the first wall, the keyring's among them
        std::vector<std::unique_ptr<KvmdFake>> fakes; // each kept until the end, its wall's devices
        for (int round = 0; round < 3; ++round) {
            const QString host = backToBack ? QStringLiteral("127.3.1.%1") : QStringLiteral("127.3.0.%1");
            KvmdFake& fake = *fakes.emplace_back(std::make_unique<KvmdFake>());
            QVERIFY2(fake.start({}, {QStringLiteral("--host"), host.arg(1), QStringLiteral("--hosts"),
                                     QString::number(devices)}),
                qPrintable(fake.trouble()));
            QList<OwnKvm> records;
            for (int i = 0; i < devices; ++i) {
                records << fixture::kvm(QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')), QStringLiteral("kvmd"),
                    QStringLiteral("http://%1:%2").arg(host.arg(i + 1)).arg(fake.url().port()));
                records.last().name = QStringLiteral("KVM %1").arg(i);
            }
            QVERIFY(rig.write(records));
            for (const OwnKvm& record : records)
                QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
            if (round == 0)
                before = threadNames();

            rig.open();
            QVERIFY(QTest::qWaitFor([&] {
                const QHash<QString, Status> statuses = rig.statuses();
                rig.clock += 20000;
                return std::count_if(statuses.cbegin(), statuses.cend(),
                           [](const Status& status) { return status.state == u"online"; }) == devices;
            }, 30000));
            // Their bounded requests go on connections of the program's own; what rides the
            // network stack shares a few managers at most.
            QVERIFY2(NetworkShare::managersOfThisThread() <= fewest,
                     qPrintable(QString::number(NetworkShare::managersOfThisThread())));

            rig.wall->end();
            rig.close();
            if (!backToBack) {
                QTRY_COMPARE_WITH_TIMEOUT(NetworkShare::managersOfThisThread(), 0, 10000);
                QTRY_VERIFY2_WITH_TIMEOUT(leftSince(before).isEmpty(),
                qPrintable(leftSince(before).join(u", ") + QStringLiteral(" left beside ") + before.join(u", ")), 10000);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(NetworkShare::managersOfThisThread(), 0, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(leftSince(before).isEmpty(),
                qPrintable(leftSince(before).join(u", ") + QStringLiteral(" left beside ") + before.join(u", ")), 10000);
    }
};

QTEST_MAIN(LocalWallThreadsTest)
#include "tst_local_wall_threads.moc"
