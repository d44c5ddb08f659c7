// Reading a chosen file whole under a limit, and writing a made file whole: a failure leaves
// the file that was there, and a kill in the middle of a write leaves no file or a whole one.
#include "ui/ownwall/whole_files.h"

#include "base/error.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorv;

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestWholeFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsUpToItsLimit()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("wall.json"));
        QVERIFY(ui::writeWholeFile(path, QByteArray(100, 'x')).ok());
        QCOMPARE(ui::readWholeFile(path, 100).value(), QByteArray(100, 'x'));
        const auto over = ui::readWholeFile(path, 99);
        QCOMPARE(over.error().code, std::string("too_large"));
        QCOMPARE(over.error().messageText(), QStringLiteral("The file is larger than anything Zorv writes."));
        QCOMPARE(ui::readWholeFile(folder.filePath(QStringLiteral("none")), 10).error().code, std::string("unreadable"));
    }

    void aFailedWriteSaysWhy()
    {
        QTemporaryDir folder;
        const auto atFolder = ui::writeWholeFile(folder.path(), "x");
        QCOMPARE(atFolder.error().code, std::string("unwritten"));
        QVERIFY(atFolder.error().messageText().startsWith(QStringLiteral("The file could not be written: ")));

        const QString path = folder.filePath(QStringLiteral("kept.json"));
        QVERIFY(ui::writeWholeFile(path, "before").ok());
        QVERIFY(!ui::writeWholeFile(folder.filePath(QStringLiteral("no folder/kept.json")), "after").ok());
        QCOMPARE(contentsOf(path), QByteArray("before"));
    }

    // A writer killed at any moment of its writes leaves no file or one of its whole files.
    void aKillLeavesNoFileOrAWholeOne()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("wall.zorv"));
        constexpr qsizetype size = 4 * 1024 * 1024;
        for (int round = 0; round < 6; ++round) {
            QFile::remove(path);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                for (char generation = 'a';; generation = generation == 'z' ? 'a' : char(generation + 1))
                    (void)ui::writeWholeFile(path, QByteArray(size, generation));
            }
            // Early rounds kill before the first file stands, later ones after some were written.
            if (round > 0)
                QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
            for (int seen = 0; seen < round; ++seen)
                (void)contentsOf(path);
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            const QByteArray left = contentsOf(path);
            if (QFile::exists(path)) {
                QCOMPARE(left.size(), size);
                QCOMPARE(left.count(left.front()), size);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestWholeFiles)
#include "tst_whole_files.moc"
