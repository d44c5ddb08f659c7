#include "support/x_key_recorder.h"

#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>

namespace zorv::test {

struct XKeyRecorder::State {
    ::Display* display = nullptr;
    Window window = 0;
    QString text;
    QStringList keys;
    QStringList buttons;
};

XKeyRecorder::XKeyRecorder() : x(std::make_unique<State>()) {}

XKeyRecorder::~XKeyRecorder()
{
    if (x->display)
        XCloseDisplay(x->display);
}

bool XKeyRecorder::open(const QString& name)
{
    x->display = XOpenDisplay(name.toLatin1().constData());
    if (!x->display)
        return false;
    ::Display* d = x->display;
    const int screen = DefaultScreen(d);
    x->window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(DisplayWidth(d, screen)),
        unsigned(DisplayHeight(d, screen)), 0, BlackPixel(d, screen), BlackPixel(d, screen));
    XSelectInput(d, x->window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(d, x->window);
    const QDeadlineTimer deadline(10000);
    for (;;) {
        XEvent event;
        if (XCheckTypedWindowEvent(d, x->window, MapNotify, &event))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    XSetInputFocus(d, x->window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    return true;
}

void XKeyRecorder::pump()
{
    ::Display* d = x->display;
    if (!d)
        return;
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == KeyPress || event.type == KeyRelease) {
            char typed[16] = {};
            KeySym keysym = 0;
            const int length = XLookupString(&event.xkey, typed, sizeof typed, &keysym, nullptr);
            const char* keyName = XKeysymToString(XkbKeycodeToKeysym(d, KeyCode(event.xkey.keycode), 0, 0));
            x->keys.append(QLatin1Char(event.type == KeyPress ? '+' : '-') + QString::fromLatin1(keyName ? keyName : "?"));
            if (event.type == KeyPress && length > 0)
                x->text += QString::fromLatin1(typed, length).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        } else if (event.type == ButtonPress || event.type == ButtonRelease) {
            x->buttons.append(QStringLiteral("%1%2@%3,%4")
                                  .arg(QLatin1Char(event.type == ButtonPress ? '+' : '-'))
                                  .arg(event.xbutton.button)
                                  .arg(event.xbutton.x)
                                  .arg(event.xbutton.y));
        }
    }
}

QString XKeyRecorder::text()
{
    pump();
    return x->text;
}

QStringList XKeyRecorder::keys()
{
    pump();
    return x->keys;
}

QStringList XKeyRecorder::buttons()
{
    pump();
    return x->buttons;
}

bool XKeyRecorder::anyKeyDown()
{
    pump();
    char map[32] = {};
    XQueryKeymap(x->display, map);
    for (char byte : map)
        if (byte)
            return true;
    return false;
}

} // namespace zorv::test
