#include "support/xvnc_peer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorv::test {

namespace {

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

struct Channel {
    unsigned long mask;
    int shift;
    int bits;
};

Channel channelOf(unsigned long mask)
{
    Channel c{mask, 0, 0};
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++c.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++c.bits;
    }
    return c;
}

unsigned long toPixel(const Channel& c, std::uint8_t value)
{
    return (unsigned long)(value >> (8 - c.bits)) << c.shift;
}

std::uint8_t fromPixel(const Channel& c, unsigned long pixel)
{
    const unsigned v = unsigned((pixel & c.mask) >> c.shift);
    const unsigned max = (1u << c.bits) - 1;
    return std::uint8_t((v * 255 + max / 2) / max);
}

struct Display {
    ::Display* x = nullptr;
    explicit Display(const QString& name) : x(XOpenDisplay(name.toLatin1().constData())) {}
    ~Display()
    {
        if (x)
            XCloseDisplay(x);
    }
};

} // namespace

XvncPeer::~XvncPeer()
{
    stop();
}

bool XvncPeer::start(int width, int height, int depth, const QString& password, const QStringList& more)
{
    QStringList security{QStringLiteral("-SecurityTypes"), QStringLiteral("None")};
    if (!password.isEmpty()) {
        QProcess made;
        made.start(QStringLiteral("vncpasswd"), {QStringLiteral("-f")});
        made.write(password.toUtf8() + '\n');
        made.closeWriteChannel();
        made.waitForFinished(10000);
        QFile file(folder.filePath(QStringLiteral("passwd")));
        file.open(QIODevice::WriteOnly);
        file.write(made.readAllStandardOutput());
        file.close();
        security = {QStringLiteral("-SecurityTypes"), QStringLiteral("VncAuth"), QStringLiteral("-PasswordFile"), file.fileName()};
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        displayNumber = 40 + int(QDateTime::currentMSecsSinceEpoch() % 500) + attempt;
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(displayNumber))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(displayNumber)))
            continue;
        rfbPort = freePort();
        QStringList arguments{display(), QStringLiteral("-geometry"), QStringLiteral("%1x%2").arg(width).arg(height),
                              QStringLiteral("-depth"), QString::number(depth), QStringLiteral("-rfbport"),
                              QString::number(rfbPort), QStringLiteral("-localhost"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-ac"), QStringLiteral("-AlwaysShared")};
        arguments += security;
        arguments += more;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("Xvnc"), arguments);
        if (!process.waitForStarted(5000)) {
            problem = QStringLiteral("Xvnc did not start: ") + process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(rfbPort));
            if (probe.waitForConnected(200)) {
                Display x(display());
                if (x.x)
                    return true;
            }
            QThread::msleep(50);
        }
        problem = QString::fromLocal8Bit(process.readAll());
        stop();
    }
    return false;
}

void XvncPeer::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

void XvncPeer::draw(int x0, int y0, int width, int height, const std::function<void(int, int, std::uint8_t*)>& colour)
{
    Display d(display());
    if (!d.x)
        return;
    const Window root = DefaultRootWindow(d.x);
    XImage* image = XGetImage(d.x, root, x0, y0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    const Channel r = channelOf(image->red_mask), g = channelOf(image->green_mask), b = channelOf(image->blue_mask);
    std::uint8_t rgb[3];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            colour(x0 + x, y0 + y, rgb);
            XPutPixel(image, x, y, toPixel(r, rgb[0]) | toPixel(g, rgb[1]) | toPixel(b, rgb[2]));
        }
    GC gc = XCreateGC(d.x, root, 0, nullptr);
    XSetSubwindowMode(d.x, gc, IncludeInferiors);
    XPutImage(d.x, root, gc, image, 0, 0, x0, y0, unsigned(width), unsigned(height));
    XFreeGC(d.x, gc);
    XDestroyImage(image);
    XSync(d.x, False);
}

void XvncPeer::copyArea(int fromX, int fromY, int width, int height, int toX, int toY)
{
    Display d(display());
    if (!d.x)
        return;
    const Window root = DefaultRootWindow(d.x);
    GC gc = XCreateGC(d.x, root, 0, nullptr);
    XSetSubwindowMode(d.x, gc, IncludeInferiors);
    XCopyArea(d.x, root, root, gc, fromX, fromY, unsigned(width), unsigned(height), toX, toY);
    XFreeGC(d.x, gc);
    XSync(d.x, False);
}

bmc::aspeed::Picture XvncPeer::grab()
{
    bmc::aspeed::Picture picture;
    Display d(display());
    if (!d.x)
        return picture;
    const Window root = DefaultRootWindow(d.x);
    XWindowAttributes attributes;
    XGetWindowAttributes(d.x, root, &attributes);
    XImage* image = XGetImage(d.x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    const Channel r = channelOf(image->red_mask), g = channelOf(image->green_mask), b = channelOf(image->blue_mask);
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.resize(std::size_t(picture.width) * picture.height * 3);
    std::uint8_t* out = picture.pixels.data();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x, out += 3) {
            const unsigned long pixel = XGetPixel(image, x, y);
            out[0] = fromPixel(r, pixel);
            out[1] = fromPixel(g, pixel);
            out[2] = fromPixel(b, pixel);
        }
    XDestroyImage(image);
    return picture;
}

} // namespace zorv::test
