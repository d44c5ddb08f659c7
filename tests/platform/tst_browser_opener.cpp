// The desktop's opener as it answers: a stand-in "xdg-open" first on PATH ends well, ends with a
// failure, stays running as an opener that started the browser itself does, or is missing.
#include "platform/browser_opener.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

class TestBrowserOpener : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QByteArray pathBefore;

    void writeOpener(const QByteArray& body)
    {
        QFile script(folder.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nPATH=/usr/bin:/bin\necho \"$#:$1\" > \"$(dirname \"$0\")/asked\"\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        pathBefore = qgetenv("PATH");
        qputenv("PATH", folder.path().toLocal8Bit());
    }
    void cleanupTestCase() { qputenv("PATH", pathBefore); }

    void theOpenersAnswerIsTold_data()
    {
        QTest::addColumn<QByteArray>("opener"); // empty: there is none
        QTest::addColumn<bool>("opened");
        QTest::newRow("ends well") << QByteArray("exit 0") << true;
        QTest::newRow("no method available") << QByteArray("echo 'xdg-open: no method available' >&2; exit 3") << false;
        QTest::newRow("runs the browser itself") << QByteArray("exec sleep 30") << true;
        QTest::newRow("none") << QByteArray() << false;
    }
    void theOpenersAnswerIsTold()
    {
        QFETCH(QByteArray, opener);
        QFETCH(bool, opened);
        QFile::remove(folder.filePath(QStringLiteral("xdg-open")));
        QFile::remove(folder.filePath(QStringLiteral("asked")));
        if (!opener.isEmpty())
            writeOpener(opener);
        QObject context;
        std::optional<bool> told;
        int tellings = 0;
        const QUrl address(QStringLiteral("https://kvm.lan/console?a=1&b=2 3"));
        zorv::platform::openInBrowser(address, &context, [&](bool took) {
            told = took;
            ++tellings;
        }, 300);
        QVERIFY(!told); // never before the call has returned
        QTRY_VERIFY_WITH_TIMEOUT(told.has_value(), 10000);
        QCOMPARE(*told, opened);
        if (!opener.isEmpty()) {
            QFile asked(folder.filePath(QStringLiteral("asked")));
            QVERIFY(asked.open(QIODevice::ReadOnly));
            QCOMPARE(asked.readAll().trimmed(), "1:" + address.toString(QUrl::FullyEncoded).toUtf8());
        }
        QTest::qWait(400);
        QCOMPARE(tellings, 1);
    }

    // Nothing is told to an asker that has gone.
    void aGoneAskerIsNotTold()
    {
        writeOpener("exit 3");
        bool told = false;
        {
            QObject context;
            zorv::platform::openInBrowser(QUrl(QStringLiteral("https://kvm.lan")), &context, [&](bool) { told = true; });
        }
        QTest::qWait(500);
        QVERIFY(!told);
    }
};

QTEST_GUILESS_MAIN(TestBrowserOpener)
#include "tst_browser_opener.moc"
