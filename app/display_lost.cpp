#include "app/display_lost.h"

#include "app/sudden_ends.h"
#include "app/x_fatal_error.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace zorv::ui {

namespace {

QtMessageHandler before = nullptr;
std::atomic<bool> lost{false};

void tellMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (before)
        before(type, context, message);
    if (type == QtWarningMsg && meansLostDisplay(message.toUtf8().constData()))
        endForLostDisplay();
}

} // namespace

void endForLostDisplay()
{
    if (lost.exchange(true)) {
        // Another thread tells the end and makes it.
        for (;;)
            ::pause();
    }
    // A watch that cannot be started leaves the words their own time.
    (void)endAfter(lostDisplayWordsMs, 1);
    suddenEndTold();
    tellEnd("Zorv: ends at once with exit code 1, as its display went away (the connection to the X server broke).\n",
            "display_lost", "end_display_lost");
    ::_exit(1);
}

bool meansLostDisplay(const char* message)
{
    static constexpr char word[] = "The X11 connection broke";
    return message && std::strncmp(message, word, sizeof word - 1) == 0;
}

void endAsALostDisplay()
{
    const QtMessageHandler earlier = qInstallMessageHandler(tellMessage);
    if (earlier != tellMessage)
        before = earlier;
    void* display = nullptr;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        display = x11->display();
    takeXlibsFatalEnd(display, &endForLostDisplay);
}

} // namespace zorv::ui
