#include "ui/sessions/server_source_words.h"

#include <QCoreApplication>

namespace zorv::ui {

namespace {

QString said(const char* text)
{
    return QCoreApplication::translate("Session", text);
}

} // namespace

QString sessionAt(const QString& url)
{
    return u"session at " + url;
}

QString linkAt(const QString& url)
{
    return u"display link at " + url;
}

namespace words {

QString reachedEncrypted()
{
    return said("This Zorv was reached with https:// before, and is not spoken to unencrypted. Type its address "
                "with https:// in front.");
}

QString notSetUp()
{
    return said("This Zorv has not been set up yet. Open its page in a browser to set it up, then come back.");
}

QString mustEnroll()
{
    return said("This account must set up two-factor sign-in. Open this Zorv's page in a browser, complete "
                "enrollment, then sign in here again.");
}

QString openTheDisplayWall()
{
    return said("Open this display wall to use its saved link.");
}

QString signedOut()
{
    return said("You have been signed out. Sign in again to go on.");
}

QString wallLeft()
{
    return said("The wall was left before this could be sent. Nothing was sent.");
}

} // namespace words

} // namespace zorv::ui
