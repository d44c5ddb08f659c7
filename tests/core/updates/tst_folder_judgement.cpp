// The judgement of a folder for Zorv's program or its updates, over the test's own tree: a folder
// in a sticky folder others may write to is taken, that sticky folder itself is not, however the
// way to it goes (by its name, by a link to it, or back up by a link's ".."), and one reached by
// a link is taken as the folder the link leads to.
#include "core/updates/folder_judgement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zorv::core;

class FolderJudgementTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tree;

    bool folder(const QString& name, mode_t mode)
    {
        const QByteArray path = QFile::encodeName(tree.filePath(name));
        return ::mkdir(path.constData(), 0755) == 0 && ::chmod(path.constData(), mode) == 0;
    }
    bool link(const QString& name, const char* target)
    {
        return ::symlink(target, QFile::encodeName(tree.filePath(name)).constData()) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tree.isValid());
        QVERIFY(folder(u"shared"_qs, 01777));
        QVERIFY(folder(u"shared/mine"_qs, 0755));
        QVERIFY(folder(u"open"_qs, 0777));
        QVERIFY(link(u"shared/mine/up"_qs, ".."));
        QVERIFY(link(u"shared/mine/upAndBack"_qs, "../mine"));
        QVERIFY(link(u"shared/mine/here"_qs, "."));
        QVERIFY(link(u"toShared"_qs, "shared"));
    }

    void theFolderItselfMayNotBeOthers_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("taken"); // empty: refused
        QTest::newRow("a folder of mine in a sticky folder") << u"shared/mine"_qs << u"shared/mine"_qs;
        QTest::newRow("one not made yet there") << u"shared/mine/new"_qs << u"shared/mine/new"_qs;
        QTest::newRow("the sticky folder itself") << u"shared"_qs << QString();
        QTest::newRow("the sticky folder by a link to it") << u"toShared"_qs << QString();
        QTest::newRow("the sticky folder by a link's \"..\"") << u"shared/mine/up"_qs << QString();
        QTest::newRow("up by a link's \"..\" and down again") << u"shared/mine/upAndBack"_qs << u"shared/mine"_qs;
        QTest::newRow("a link to \".\"") << u"shared/mine/here"_qs << u"shared/mine"_qs;
        QTest::newRow("in a folder others may write to, not sticky") << u"open/new"_qs << QString();
    }
    void theFolderItselfMayNotBeOthers()
    {
        QFETCH(QString, asked);
        QFETCH(QString, taken);
        const QString real = QDir(tree.path()).canonicalPath();
        const FolderJudgement judged = judgeFolder(tree.filePath(asked));
        if (taken.isEmpty()) {
            QVERIFY2(!judged.why.isEmpty(), qPrintable(judged.path));
            QVERIFY(judged.path.isEmpty());
        } else {
            QVERIFY2(judged.why.isEmpty(), qPrintable(judged.why));
            QCOMPARE(judged.path, real + u'/' + taken);
        }
    }
};

QTEST_GUILESS_MAIN(FolderJudgementTest)
#include "tst_folder_judgement.moc"
