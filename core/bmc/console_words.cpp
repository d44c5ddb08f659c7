#include "core/bmc/console_words.h"

#include <QtCore/QCoreApplication>

namespace zorv::core::consoleWords {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Console", text);
}

} // namespace

base::Error error(const char* code, const QString& message)
{
    return base::Error(QString::fromLatin1(code), message);
}

base::Error lineEnd(int reason)
{
    switch (reason) {
    case 0: return error("no_picture", tr("The way into the server's console is not fit to be sent"));
    case 1:
        return error("devozid:tls_damaged",
            tr("This copy of Zorv is damaged and speaks to nothing over HTTPS: install Zorv anew."));
    case 3:
        return error("cert_invalid",
            tr("The certificate saved for this device cannot be read. Look at its certificate and trust it again."));
    case 4: return error("cert_mismatch", tr("Certificate does not match the one saved for this device"));
    case 5: return error("cert_invalid", tr("The device's certificate is not trusted"));
    case 6:
        return error("cert_invalid",
            tr("The device's certificate was signed by a maker of certificates that the system's trust does not "
               "know. Have the system trust that maker, and the device is let in by that."));
    case 7: return error("timeout", tr("The controller's console did not answer in time"));
    case 12: return error("bad_response", tr("The controller's console sent what this program does not accept"));
    case 13:
    case 14: return error("dropped", tr("The controller's console stopped taking what is said to it"));
    case 2:
    case 8:
    case 9:
    case 10: return error("dropped", tr("The controller's console could not be opened"));
    default: return error("dropped", tr("The controller closed its console"));
    }
}

QString refusal(int byte)
{
    switch (byte) {
    case 0: return tr("its console did not accept the pass it had given out");
    case 2: return tr("this user is not allowed to use its console");
    case 3: return tr("its console did not accept what this program said of itself");
    case 8: return tr("its console does not know the session any more");
    default: return tr("its console answered %1").arg(byte);
    }
}

QString inMinutes(int ms)
{
    const int minutes = (ms + 30000) / 60000;
    if (minutes <= 1)
        return tr("in a minute");
    return tr("in %1 minutes").arg(minutes);
}

} // namespace zorv::core::consoleWords
