#include "base/error.h"
#include "core/rfb/rfb_screen_words.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

using zorv::base::Error;

namespace {

// A translation that marks every text of the screen's context, and only those.
class MarkingTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        if (QByteArray(context) != "RfbScreen")
            return {};
        return QStringLiteral("<") + QString::fromUtf8(source) + QStringLiteral(">");
    }
};

} // namespace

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

    // Every sentence goes through translation under the screen's context, the name and the
    // client's phrase put into the translated text.
    void wordsAreTranslated()
    {
        MarkingTranslator marking;
        QCoreApplication::installTranslator(&marking);
        const Error line = zorv::core::lineEndWords(11, true, QStringLiteral("the VNC server"));
        const Error unnamed = zorv::core::lineEndWords(2, false, QString());
        const Error reader = zorv::core::readerErrorWords(Error(QStringLiteral("limit"), QStringLiteral("it said so")), QString());
        const Error password = zorv::core::readerErrorWords(Error(QStringLiteral("no_password"), QStringLiteral("x")), QString());
        QCoreApplication::removeTranslator(&marking);
        QCOMPARE(line.messageText(), QStringLiteral("<The VNC server: the connection to the server ended>"));
        QCOMPARE(unnamed.messageText(), QStringLiteral("<The console could not be opened>"));
        QCOMPARE(reader.messageText(), QStringLiteral("<<The server's console> sent what Zorv does not take: it said so>"));
        QCOMPARE(password.messageText(), QStringLiteral("<No password saved for this device>"));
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
