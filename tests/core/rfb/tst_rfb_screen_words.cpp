#include "base/error.h"
#include "core/rfb/rfb_screen_words.h"

#include <QTest>

using zorv::base::Error;

class RfbScreenWordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineEnds_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("handshakeOver");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString vnc = QStringLiteral("the VNC server");
        QTest::newRow("0 named") << 0 << false << vnc << "no_picture" << "The VNC server's address is not one to connect to";
        QTest::newRow("0") << 0 << false << QString() << "no_picture" << "The way into the server's console is not fit to be sent";
        QTest::newRow("1 named") << 1 << false << vnc << "devozid:tls_damaged" << "This copy of Zorv is damaged and speaks to nothing over HTTPS: install Zorv anew.";
        QTest::newRow("2 named") << 2 << false << vnc << "unreachable" << "Device is unreachable";
        QTest::newRow("2") << 2 << false << QString() << "dropped" << "The console could not be opened";
        QTest::newRow("3") << 3 << false << vnc << "cert_invalid" << "The certificate saved for this device cannot be read. Look at its certificate and trust it again.";
        QTest::newRow("4") << 4 << false << QString() << "cert_mismatch" << "Certificate does not match the one saved for this device";
        QTest::newRow("5") << 5 << false << vnc << "cert_invalid" << "The device's certificate is not trusted";
        QTest::newRow("6") << 6 << false << QString() << "cert_invalid" << "The device's certificate is not trusted";
        QTest::newRow("7 named") << 7 << false << vnc << "timeout" << "Device did not respond in time";
        QTest::newRow("7") << 7 << false << QString() << "timeout" << "The console did not answer in time";
        QTest::newRow("8 named") << 8 << false << vnc << "bad_response" << "The VNC server does not let Zorv in";
        QTest::newRow("8") << 8 << false << QString() << "bad_response" << "This account may not open the console (HTTP 401)";
        QTest::newRow("9") << 9 << false << QString() << "bad_response" << "This account may not open the console (HTTP 403)";
        QTest::newRow("10 named") << 10 << false << vnc << "bad_response" << "The VNC server does not let Zorv in";
        QTest::newRow("10") << 10 << false << QString() << "bad_response" << "The console was not opened";
        QTest::newRow("11 after the handshake, named") << 11 << true << vnc << "dropped" << "The VNC server: the connection to the server ended";
        QTest::newRow("11 after the handshake") << 11 << true << QString() << "dropped" << "The server's console: the connection to the server ended";
        QTest::newRow("11 before the handshake, named") << 11 << false << vnc << "dropped" << "The VNC server: the connection ended before the handshake was over";
        QTest::newRow("11 before the handshake") << 11 << false << QString() << "dropped" << "The console was closed by the other side";
        QTest::newRow("12 named") << 12 << true << vnc << "bad_response" << "The VNC server sent what Zorv does not take: more than a server has reason to send";
        QTest::newRow("12") << 12 << true << QString() << "bad_response" << "The console sent what this program does not accept";
        QTest::newRow("13 named") << 13 << true << vnc << "dropped" << "The VNC server stopped taking what is said to it";
        QTest::newRow("14") << 14 << true << QString() << "dropped" << "The console stopped taking what is said to it";
        QTest::newRow("15") << 15 << true << vnc << "dropped" << "The console was closed by the other side";
    }
    void lineEnds()
    {
        QFETCH(int, reason);
        QFETCH(bool, handshakeOver);
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const Error words = zorv::core::lineEndWords(reason, handshakeOver, name);
        QCOMPARE(words.codeText(), code);
        QCOMPARE(words.messageText(), message);
    }

    void readerErrors_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("wordsCode");
        QTest::addColumn<QString>("message");
        const QString vnc = QStringLiteral("the VNC server");
        QTest::newRow("auth") << "auth" << vnc << "auth_failed" << "Login rejected - check the username and password";
        QTest::newRow("no password") << "no_password" << vnc << "no_password" << "No password saved for this device";
        QTest::newRow("refused") << "refused" << vnc << "bad_response" << "The VNC server does not let Zorv in: it said so";
        QTest::newRow("limit, unnamed") << "limit" << QString() << "bad_response" << "The server's console sent what Zorv does not take: it said so";
        QTest::newRow("stopped") << "stopped" << vnc << "dropped" << "The VNC server: it said so";
    }
    void readerErrors()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, wordsCode);
        QFETCH(QString, message);
        const Error words = zorv::core::readerErrorWords(Error(code, QStringLiteral("it said so")), name);
        QCOMPARE(words.codeText(), wordsCode);
        QCOMPARE(words.messageText(), message);
    }

    void sentences()
    {
        QCOMPARE(zorv::core::screenSentence(QStringLiteral("the VNC server"), "The server's console does not answer requests",
                                            "the server does not answer requests"),
                 QStringLiteral("The VNC server: the server does not answer requests"));
        QCOMPARE(zorv::core::screenSentence(QString(), "The server's console does not answer requests", "x"),
                 QStringLiteral("The server's console does not answer requests"));
    }
};

QTEST_GUILESS_MAIN(RfbScreenWordsTest)
#include "tst_rfb_screen_words.moc"
