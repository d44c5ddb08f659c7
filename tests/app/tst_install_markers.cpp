// The install folder's word on the last update: no marker, no record, a stale record (deleted
// unless a setup program holds the folder; one that cannot be read moved aside), an unfinished
// update with its first trace.
#include "app/install_markers.h"
#include "platform/file_lock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using ui::MarkerCheck;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray record(const QByteArray& middle)
{
    return "Zorv Setup\nZorv Devozid set-aside record 1\nending .old-update\n" + middle + "end of the record\n";
}

} // namespace

class InstallMarkersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRecordSaysWhetherTheUpdateFinished_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("no marker, no record") << false << QByteArray() << QStringList{} << 0 << "";
        // A setup killed while it had set the marker itself aside.
        QTest::newRow("no marker: it is set aside")
            << false << record("aside zorv-devozid.installed\naside zorv\ncopy zorv-devozid.installed\ncopy zorv\n")
            << QStringList{"zorv", "zorv-devozid.installed.old-update"} << 2 << "zorv-devozid.installed";
        // A record that cannot be read is judged by what lies beside it.
        QTest::newRow("no marker, a broken record") << false << QByteArray("broken") << QStringList{} << 1 << "";
        QTest::newRow("a broken record beside a file set aside")
            << true << QByteArray("broken") << QStringList{"zorv", "lib/zorv.so.2.old-update"} << 2 << "lib/zorv.so.2.old-update";
        QTest::newRow("a broken record beside a file written beside its place")
            << true << QByteArray("broken") << QStringList{"zorv", ".zorv.zorv-new"} << 2 << ".zorv.zorv-new";
        QTest::newRow("no record") << true << QByteArray() << QStringList{} << 0 << "";
        QTest::newRow("copies that were also set aside, nothing left aside")
            << true << record("aside zorv\naside share/zorv.svg\ncopy zorv\ncopy share/zorv.svg\n")
            << QStringList{"zorv", "share/zorv.svg"} << 1 << "";
        QTest::newRow("a file still set aside")
            << true << record("aside zorv\naside zorv-setup\ncopy zorv\n")
            << QStringList{"zorv", "zorv-setup.old-update"} << 2 << "zorv-setup";
        QTest::newRow("a copy that was no aside")
            << true << record("aside zorv\ncopy zorv\ncopy lib/new.so\n") << QStringList{"zorv", "lib/new.so"} << 2
            << "lib/new.so";
        QTest::newRow("a broken record") << true << QByteArray("Zorv Setup\n") << QStringList{} << 1 << "";
        QTest::newRow("a name with ..") << true << record("aside ../zorv\n") << QStringList{} << 1 << "";
        QTest::newRow("a record of exactly 1 MiB")
            << true << record(QByteArray(1048576 - record("").size(), '\n')) << QStringList{} << 1 << "";
        QTest::newRow("a record one byte over")
            << true << record(QByteArray(1048577 - record("").size(), '\n')) << QStringList{} << 1 << "";
    }
    void theRecordSaysWhetherTheUpdateFinished()
    {
        QFETCH(bool, marked);
        QFETCH(QByteArray, record);
        QFETCH(QStringList, files);
        QFETCH(int, state);
        QFETCH(QString, name);
        QTemporaryDir folder;
        if (marked)
            write(folder.filePath(u"zorv-devozid.installed"_qs), "setup\n");
        const QString recordPath = folder.filePath(u"zorv-devozid.update-unfinished"_qs);
        if (!record.isNull())
            write(recordPath, record);
        for (const QString& file : files)
            write(folder.filePath(file), "x");
        const MarkerCheck check = ui::checkInstallMarkers(folder.path());
        QCOMPARE(int(check.state), state);
        QCOMPARE(check.name, name);
        QCOMPARE(check.removed, state == MarkerCheck::stale);
        QCOMPARE(QFile::exists(recordPath), !record.isNull() && state != MarkerCheck::stale);
        // A stale record that could not be read is moved aside, as it was.
        const bool movedAside = state == MarkerCheck::stale && check.unreadable;
        QCOMPARE(QFile::exists(recordPath + u".unreadable"_qs), movedAside);
        if (movedAside)
            QCOMPARE(QFileInfo(recordPath + u".unreadable"_qs).size(), qint64(record.size()));
    }

    void aStaleRecordStaysWhileASetupProgramHoldsTheFolder()
    {
        QTemporaryDir folder;
        write(folder.filePath(u"zorv-devozid.installed"_qs), "setup\n");
        const QString recordPath = folder.filePath(u"zorv-devozid.update-unfinished"_qs);
        write(recordPath, record("aside zorv\ncopy zorv\n"));
        platform::FileLock hold(folder.filePath(u"zorv-devozid.setup-hold"_qs));
        QCOMPARE(hold.outcome(), platform::FileLock::Outcome::Held);
        const MarkerCheck check = ui::checkInstallMarkers(folder.path());
        QCOMPARE(check.state, MarkerCheck::stale);
        QVERIFY(check.setupBusy && !check.removed);
        QVERIFY(QFile::exists(recordPath));
    }
};

QTEST_GUILESS_MAIN(InstallMarkersTest)
#include "tst_install_markers.moc"
