// What a thread freed goes back to the system within the program's pace: a thread's heap whose
// top is held by one block still in use keeps every page it freed below it, resident, until
// they are given back.
#include "app/memory_given_back.h"

#include <QFile>
#include <QTest>

#include <thread>
#include <vector>

using namespace zorv::ui;

namespace {

// The process's anonymous resident memory, in KiB (-1 when it cannot be read).
qint64 anonymousKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class TestMemoryGivenBack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freedPagesGoBack()
    {
        // 64 MiB in blocks of 16 KiB on a thread of its own (a heap of its own), every page
        // written; all freed but the last, which holds the heap's top.
        void* kept = nullptr;
        const qint64 before = anonymousKiB();
        std::thread([&kept] {
            std::vector<char*> blocks;
            for (int i = 0; i < 4096; ++i) {
                blocks.push_back(new char[16384]);
                std::fill_n(blocks.back(), 16384, char(i));
            }
            kept = blocks.back();
            blocks.pop_back();
            for (char* block : blocks)
                delete[] block;
        }).join();
        const qint64 freed = anonymousKiB();
        QVERIFY2(freed - before > 60 * 1024, qPrintable(QStringLiteral("%1 KiB before, %2 after").arg(before).arg(freed)));

        MemoryGivenBack pace(100);
        QTRY_VERIFY2_WITH_TIMEOUT(freed - anonymousKiB() > 56 * 1024, qPrintable(QStringLiteral(
            "%1 KiB resident once freed, %2 now").arg(freed).arg(anonymousKiB())), 5000);
        delete[] static_cast<char*>(kept);
    }
};

QTEST_GUILESS_MAIN(TestMemoryGivenBack)
#include "tst_memory_given_back.moc"
