#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <iostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using zorv::ui::SingleInstance;

namespace {

const QString key = QStringLiteral("ZORV Test");

// A child run of this program that serves as the first copy in folder and says when it was
// asked to show, until its standard input closes.
int serve(const char* folder)
{
    int argc = 1;
    char name[] = "serve";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SingleInstance single(key, nullptr, QString::fromLocal8Bit(folder));
    std::cout << (single.first() ? "first " : "not-first ") << single.serverName().toStdString() << std::endl;
    QObject::connect(&single, &SingleInstance::askedToShow, [] { std::cout << "asked" << std::endl; });
    QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

private Q_SLOTS:
    void aSecondCopyAsksTheFirstToShow()
    {
        SingleInstance first(key, nullptr, runtime.path());
        QVERIFY(first.first());
        QVERIFY(!first.failed());
        QVERIFY(first.problem().isEmpty());
        struct stat socketMode{};
        QCOMPARE(::stat(QFile::encodeName(first.serverName()).constData(), &socketMode), 0);
        QCOMPARE(socketMode.st_mode & 0777, 0600u);
        QSignalSpy asked(&first, &SingleInstance::askedToShow);
        {
            SingleInstance second(key, nullptr, runtime.path());
            QVERIFY(!second.first());
            QVERIFY(!second.failed());
        }
        QTRY_COMPARE(asked.size(), 1);
    }

    void theFirstCopyEndedLetsTheNextBeFirst()
    {
        QString name;
        {
            SingleInstance first(key, nullptr, runtime.path());
            name = first.serverName();
        }
        // What a copy that did not close its socket left behind does not stand in the way.
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance next(key, nullptr, runtime.path());
        QVERIFY(next.first());
        QSignalSpy asked(&next, &SingleInstance::askedToShow);
        { SingleInstance later(key, nullptr, runtime.path()); QVERIFY(!later.first()); }
        QTRY_COMPARE(asked.size(), 1);
    }

    void onlyTheWordAndItsLineFeedCount_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("shows");
        QTest::newRow("the word") << QByteArray("show\n") << 1;
        QTest::newRow("two in one burst") << QByteArray("show\nshow\n") << 2;
        QTest::newRow("carriage return") << QByteArray("show\r\n") << 0;
        QTest::newRow("capitals") << QByteArray("SHOW\n") << 0;
        QTest::newRow("no line feed") << QByteArray("show") << 0;
        QTest::newRow("another line first") << QByteArray("hello\nshow\n") << 1;
        QTest::newRow("65 bytes") << QByteArray("show\n") + QByteArray(60, 'x') << 0;
    }

    void onlyTheWordAndItsLineFeedCount()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, shows);
        SingleInstance first(key, nullptr, runtime.path());
        QSignalSpy asked(&first, &SingleInstance::askedToShow);
        QLocalSocket socket;
        socket.connectToServer(first.serverName());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(sent);
        QVERIFY(socket.waitForBytesWritten(2000));
        if (sent.size() > 64)
            QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QTRY_COMPARE(asked.size(), shows);
        QTest::qWait(100); // and no more after
        QCOMPARE(asked.size(), shows);
    }

    void anotherUsersShowIsNotBelieved()
    {
        if (::geteuid() != 0)
            QSKIP("only root can run a copy as another user");
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody != nullptr);
        QTemporaryDir theirs(QStringLiteral("/tmp/zorv-foreign-XXXXXX"));
        QVERIFY(::chown(QFile::encodeName(theirs.path()).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QProcess child;
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                     QStringLiteral("--"), QCoreApplication::applicationFilePath(), QStringLiteral("--serve"), theirs.path()});
        QVERIFY(child.waitForReadyRead(5000));
        const QString said = QString::fromUtf8(child.readLine()).trimmed();
        QVERIFY2(said.startsWith(QStringLiteral("first ")), qPrintable(said));
        const QString name = said.section(u' ', 1);
        QVERIFY(name.contains(QStringLiteral("-%1-").arg(nobody->pw_uid)));

        // Root may connect to any socket, but the copy asks the kernel who is calling.
        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(2000));
        socket.write("show\n");
        socket.waitForBytesWritten(2000);
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QVERIFY(child.waitForFinished(10000));
        QVERIFY(!child.readAll().contains("asked"));

        // This user's own copy is first: the names are this user's.
        SingleInstance mine(key, nullptr, theirs.path());
        QVERIFY(mine.first());
    }
};

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argv[2]);
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
