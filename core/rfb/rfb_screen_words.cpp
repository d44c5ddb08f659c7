#include "core/rfb/rfb_screen_words.h"

#include "base/error.h"

#include <QString>

namespace zorv::core {

namespace {

QString upperFirst(const QString& name)
{
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1);
}

base::Error words(const char* code, const QString& message)
{
    return base::Error(QString::fromLatin1(code), message);
}

} // namespace

QString screenSentence(const QString& name, const char* generic, const char* tail)
{
    if (name.isEmpty())
        return QString::fromUtf8(generic);
    return upperFirst(name) + QStringLiteral(": ") + QString::fromUtf8(tail);
}

base::Error lineEndWords(int reason, bool handshakeOver, const QString& name)
{
    const QString n = upperFirst(name);
    const bool named = !name.isEmpty();
    switch (reason) {
    case 0:
        return named ? words("no_picture", n + QStringLiteral("'s address is not one to connect to"))
                     : words("no_picture", QStringLiteral("The way into the server's console is not fit to be sent"));
    case 1:
        return words("devozid:tls_damaged", QStringLiteral("This copy of Zorv is damaged and speaks to nothing over HTTPS: install Zorv anew."));
    case 2:
        return named ? words("unreachable", QStringLiteral("Device is unreachable"))
                     : words("dropped", QStringLiteral("The console could not be opened"));
    case 3:
        return words("cert_invalid", QStringLiteral("The certificate saved for this device cannot be read. Look at its certificate and trust it again."));
    case 4:
        return words("cert_mismatch", QStringLiteral("Certificate does not match the one saved for this device"));
    case 5:
    case 6:
        return words("cert_invalid", QStringLiteral("The device's certificate is not trusted"));
    case 7:
        return named ? words("timeout", QStringLiteral("Device did not respond in time"))
                     : words("timeout", QStringLiteral("The console did not answer in time"));
    case 8:
    case 9:
    case 10:
        if (named)
            return words("bad_response", n + QStringLiteral(" does not let Zorv in"));
        if (reason == 8)
            return words("bad_response", QStringLiteral("This account may not open the console (HTTP 401)"));
        if (reason == 9)
            return words("bad_response", QStringLiteral("This account may not open the console (HTTP 403)"));
        return words("bad_response", QStringLiteral("The console was not opened"));
    case 11:
        if (handshakeOver)
            return named ? words("dropped", n + QStringLiteral(": the connection to the server ended"))
                         : words("dropped", QStringLiteral("The server's console: the connection to the server ended"));
        return named ? words("dropped", n + QStringLiteral(": the connection ended before the handshake was over"))
                     : words("dropped", QStringLiteral("The console was closed by the other side"));
    case 12:
        return named ? words("bad_response", n + QStringLiteral(" sent what Zorv does not take: more than a server has reason to send"))
                     : words("bad_response", QStringLiteral("The console sent what this program does not accept"));
    case 13:
    case 14:
        return named ? words("dropped", n + QStringLiteral(" stopped taking what is said to it"))
                     : words("dropped", QStringLiteral("The console stopped taking what is said to it"));
    default:
        return words("dropped", QStringLiteral("The console was closed by the other side"));
    }
}

base::Error readerErrorWords(const base::Error& error, const QString& name)
{
    const QString n = name.isEmpty() ? QStringLiteral("The server's console") : upperFirst(name);
    const QString m = error.messageText();
    if (error.is("auth"))
        return words("auth_failed", QStringLiteral("Login rejected - check the username and password"));
    if (error.is("no_password"))
        return words("no_password", QStringLiteral("No password saved for this device"));
    if (error.is("refused") || error.is("unsupported"))
        return words("bad_response", n + QStringLiteral(" does not let Zorv in: ") + m);
    if (error.is("protocol") || error.is("limit"))
        return words("bad_response", n + QStringLiteral(" sent what Zorv does not take: ") + m);
    return words("dropped", n + QStringLiteral(": ") + m);
}

} // namespace zorv::core
