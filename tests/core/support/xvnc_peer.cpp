#include "support/xvnc_peer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

namespace zorv::test {

namespace {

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
    // The noisy animation draws from a thread of its own.
    static const bool threaded = XInitThreads() != 0;
    Q_UNUSED(threaded);
    screenWidth = width;
    screenHeight = height;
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
        rfbPort = held.holdFree();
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
        if (cameUp())
            return true;
        problem = QString::fromLocal8Bit(process.readAll());
        stop();
    }
    return false;
}

bool XvncPeer::cameUp()
{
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
    return false;
}

void XvncPeer::drop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

void XvncPeer::freeze()
{
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), SIGSTOP);
}

void XvncPeer::thaw()
{
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), SIGCONT);
}

bool XvncPeer::comeBack()
{
    if (process.state() != QProcess::NotRunning || rfbPort == 0)
        return false;
    // The killed server left its display's lock and socket behind.
    QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(displayNumber));
    QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(displayNumber));
    process.start();
    if (!process.waitForStarted(5000) || !cameUp()) {
        problem = QStringLiteral("Xvnc did not come back: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

void XvncPeer::stop()
{
    if (process.state() != QProcess::NotRunning) {
        thaw();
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

void XvncPeer::fill(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    draw(0, 0, screenWidth, screenHeight, [=](int, int, std::uint8_t* rgb) {
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
    });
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

XvncAnimation::XvncAnimation(const QString& display, Kind kind)
{
    if (kind == Flat) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        gears.setProcessEnvironment(environment);
        gears.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gears.setStandardOutputFile(QProcess::nullDevice());
        gears.start(QStringLiteral("glxgears"), {QStringLiteral("-geometry"), QStringLiteral("1280x720+320+180")});
        return;
    }
    thread = std::thread([this, display] { animateNoisily(display, stopping); });
}

XvncAnimation::~XvncAnimation()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (gears.state() != QProcess::NotRunning) {
        gears.terminate();
        if (!gears.waitForFinished(5000)) {
            gears.kill();
            gears.waitForFinished(5000);
        }
    }
}

bool XvncAnimation::animateNoisily(const QString& displayName, const std::atomic<bool>& stop)
{
    constexpr int width = 1280, height = 720;
    Display d(displayName);
    if (!d.x)
        return false;
    const int screen = DefaultScreen(d.x);
    const Window window = XCreateSimpleWindow(d.x, RootWindow(d.x, screen), 320, 180, width, height, 0, 0, 0);
    XMapWindow(d.x, window);
    XSync(d.x, False);
    const GC gc = DefaultGC(d.x, screen);
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    XImage* image = XCreateImage(d.x, DefaultVisual(d.x, screen), 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                                 width, height, 32, 0);
    for (int frame = 0; !stop; ++frame) {
        QElapsedTimer took;
        took.start();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int u = x + frame * 6, v = y + frame * 3;
                std::uint32_t h = std::uint32_t(u / 4) * 73856093u ^ std::uint32_t(v / 4) * 19349663u;
                h = (h ^ (h >> 13)) * 1274126177u;
                const std::uint32_t r = std::uint32_t((u * 255 / 1600 + (h & 31)) & 255);
                const std::uint32_t g = std::uint32_t((v * 255 / 900 + ((h >> 8) & 31)) & 255);
                const std::uint32_t b = std::uint32_t(((u + v) / 8 + ((h >> 16) & 31)) & 255);
                pixels[std::size_t(y) * width + x] = r << 16 | g << 8 | b;
            }
        }
        XPutImage(d.x, window, gc, image, 0, 0, 0, 0, width, height);
        XSync(d.x, False);
        const qint64 left = 33 - took.elapsed();
        if (left > 0)
            QThread::msleep(quint64(left));
    }
    image->data = nullptr; // the pixels are the vector's
    XDestroyImage(image);
    XDestroyWindow(d.x, window);
    XSync(d.x, False);
    return true;
}

namespace {

// The client's side of one relayed connection: its bytes up to ClientInit pass as they are
// (version, security type None, ClientInit: 14 bytes for 3.7 and 3.8), then its messages are
// read one by one and SetEncodings is written anew.
struct ClientMessages {
    std::vector<std::int32_t> encodings;
    QByteArray held;
    int handshakeLeft = 14;

    QByteArray pass(const QByteArray& bytes)
    {
        held += bytes;
        QByteArray out;
        const int handshake = std::min<int>(handshakeLeft, int(held.size()));
        out += held.left(handshake);
        held.remove(0, handshake);
        handshakeLeft -= handshake;
        for (;;) {
            if (held.isEmpty())
                return out;
            const auto u8 = [&](int at) { return std::uint8_t(held[at]); };
            qsizetype length = 0;
            switch (u8(0)) {
            case 0: length = 20; break;
            case 3: length = 10; break;
            case 4: length = 8; break;
            case 5: length = 6; break;
            case 2:
                if (held.size() < 4)
                    return out;
                length = 4 + 4 * ((u8(2) << 8) | u8(3));
                break;
            case 6:
                if (held.size() < 8)
                    return out;
                length = 8 + ((qsizetype(u8(4)) << 24) | (u8(5) << 16) | (u8(6) << 8) | u8(7));
                break;
            default: // not RFB as this relay knows it: pass the rest untouched
                out += held;
                held.clear();
                handshakeLeft = 1 << 30;
                return out;
            }
            if (held.size() < length)
                return out;
            if (u8(0) == 2) {
                out += char(2);
                out += char(0);
                out += char(encodings.size() >> 8);
                out += char(encodings.size() & 0xff);
                for (std::int32_t e : encodings)
                    for (int shift = 24; shift >= 0; shift -= 8)
                        out += char((std::uint32_t(e) >> shift) & 0xff);
            } else {
                out += held.left(length);
            }
            held.remove(0, length);
        }
    }
};

bool sendAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, std::size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

EncodingRelay::EncodingRelay(int serverPort, std::vector<std::int32_t> encodings)
{
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(listener, 4) == 0
        && ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        listenPort = ntohs(address.sin_port);
    thread = std::thread([this, serverPort, encodings = std::move(encodings)] { run(serverPort, encodings); });
}

EncodingRelay::~EncodingRelay()
{
    stopping = true;
    thread.join();
    ::close(listener);
}

void EncodingRelay::run(int serverPort, std::vector<std::int32_t> encodings)
{
    struct Pair {
        int client;
        int server;
        ClientMessages messages;
    };
    std::vector<Pair> pairs;
    std::vector<char> buffer(1 << 20);
    while (!stopping) {
        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        for (const Pair& p : pairs) {
            watched.push_back({p.client, POLLIN, 0});
            watched.push_back({p.server, POLLIN, 0});
        }
        if (::poll(watched.data(), nfds_t(watched.size()), 100) <= 0)
            continue;
        if (watched[0].revents & POLLIN) {
            const int client = ::accept(listener, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(quint16(serverPort));
            if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                pairs.push_back({client, server, ClientMessages{encodings, {}, 14}});
            } else {
                ::close(client);
                ::close(server);
            }
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            Pair& p = pairs[i];
            bool open = true;
            for (const bool fromClient : {true, false}) {
                const pollfd& w = watched[1 + 2 * i + (fromClient ? 0 : 1)];
                if (!open || !(w.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(w.fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    open = false;
                    continue;
                }
                if (fromClient) {
                    const QByteArray out = p.messages.pass(QByteArray(buffer.data(), qsizetype(n)));
                    open = sendAll(p.server, out.constData(), out.size());
                } else {
                    open = sendAll(p.client, buffer.data(), n);
                }
            }
            if (!open) {
                ::close(p.client);
                ::close(p.server);
                pairs.erase(pairs.begin() + std::ptrdiff_t(i));
                break; // the poll entries no longer line up: poll again
            }
        }
        timespec used{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        cpuMicroseconds = std::int64_t(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
    }
    for (const Pair& p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
}

} // namespace zorv::test
