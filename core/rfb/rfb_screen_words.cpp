#include "core/rfb/rfb_screen_words.h"

#include "base/error.h"

#include <QCoreApplication>
#include <QString>

namespace zorv::core {

namespace {

QString upperFirst(const QString& name)
{
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1);
}

// The screen's texts are translated under its own context, whoever words them.
QString say(const char* text)
{
    return QCoreApplication::translate("RfbScreen", text);
}

base::Error words(const char* code, const char* text)
{
    return base::Error(QString::fromLatin1(code), say(text));
}

// A sentence with the console's name (or another text) in place of %1.
base::Error words(const char* code, const char* text, const QString& filled)
{
    return base::Error(QString::fromLatin1(code), say(text).arg(filled));
}

} // namespace

QString screenSentence(const QString& name, const char* generic, const char* tail)
{
    if (name.isEmpty())
        return say(generic);
    return say("%1: %2").arg(upperFirst(name), say(tail));
}

base::Error lineEndWords(int reason, bool handshakeOver, const QString& name)
{
    const QString n = upperFirst(name);
    const bool named = !name.isEmpty();
    switch (reason) {
    case 0:
        return named ? words("no_picture", "%1's address is not one to connect to", n)
                     : words("no_picture", "The way into the server's console is not fit to be sent");
    case 1:
        return words("devozid:tls_damaged", "This copy of Zorv is damaged and speaks to nothing over HTTPS: install Zorv anew.");
    case 2:
        return named ? words("unreachable", "Device is unreachable")
                     : words("dropped", "The console could not be opened");
    case 3:
        return words("cert_invalid", "The certificate saved for this device cannot be read. Look at its certificate and trust it again.");
    case 4:
        return words("cert_mismatch", "Certificate does not match the one saved for this device");
    case 5:
    case 6:
        return words("cert_invalid", "The device's certificate is not trusted");
    case 7:
        return named ? words("timeout", "Device did not respond in time")
                     : words("timeout", "The console did not answer in time");
    case 8:
    case 9:
    case 10:
        if (named)
            return words("bad_response", "%1 does not let Zorv in", n);
        if (reason == 8)
            return words("bad_response", "This account may not open the console (HTTP 401)");
        if (reason == 9)
            return words("bad_response", "This account may not open the console (HTTP 403)");
        return words("bad_response", "The console was not opened");
    case 11:
        if (handshakeOver)
            return named ? words("dropped", "%1: the connection to the server ended", n)
                         : words("dropped", "The server's console: the connection to the server ended");
        return named ? words("dropped", "%1: the connection ended before the handshake was over", n)
                     : words("dropped", "The console was closed by the other side");
    case 12:
        return named ? words("bad_response", "%1 sent what Zorv does not take: more than a server has reason to send", n)
                     : words("bad_response", "The console sent what this program does not accept");
    case 13:
    case 14:
        return named ? words("dropped", "%1 stopped taking what is said to it", n)
                     : words("dropped", "The console stopped taking what is said to it");
    default:
        return words("dropped", "The console was closed by the other side");
    }
}

base::Error readerErrorWords(const base::Error& error, const QString& name)
{
    const QString n = name.isEmpty() ? say("The server's console") : upperFirst(name);
    const QString m = error.messageText();
    if (error.is("auth"))
        return words("auth_failed", "Login rejected - check the username and password");
    if (error.is("no_password"))
        return words("no_password", "No password saved for this device");
    if (error.is("refused") || error.is("unsupported"))
        return base::Error(QStringLiteral("bad_response"), say("%1 does not let Zorv in: %2").arg(n, m));
    if (error.is("protocol") || error.is("limit"))
        return base::Error(QStringLiteral("bad_response"), say("%1 sent what Zorv does not take: %2").arg(n, m));
    return base::Error(QStringLiteral("dropped"), say("%1: %2").arg(n, m));
}

} // namespace zorv::core
