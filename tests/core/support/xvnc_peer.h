#pragma once

#include "core/rfb/screen_picture.h"
#include "port_hold.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace zorv::test {

// A real TigerVNC Xvnc on loopback, on a free display number and port, stopped when the
// object goes. Tests draw on its screen and grab it through Xlib (link "x11").
class XvncPeer {
public:
    XvncPeer() = default;
    ~XvncPeer();
    XvncPeer(const XvncPeer&) = delete;
    XvncPeer& operator=(const XvncPeer&) = delete;

    // Starts Xvnc with security type None, or VncAuth with a password file of this password
    // when one is given; false (with the reason in trouble()) when it did not come up in 20 s.
    bool start(int width, int height, int depth, const QString& password = {},
               const QStringList& more = {});
    void stop();
    // Ends the server at once, as a machine that goes away does; comeBack() starts it again on
    // the same display and port, with a black screen. False when it did not come up again.
    void drop();
    bool comeBack();
    // Stops the server's process where it stands (SIGSTOP), as a machine that hangs: its
    // connections stay open and nothing answers; thaw() lets it go on (SIGCONT).
    void freeze();
    void thaw();

    int port() const { return rfbPort; }
    QString display() const { return QStringLiteral(":%1").arg(displayNumber); }
    QString trouble() const { return problem; }
    // What Xvnc wrote since the last call (its log: connections and their update counts).
    QByteArray output() { return process.readAll(); }

    // Puts a picture of the colour function's pixels at (x, y) on the root window.
    void draw(int x, int y, int width, int height, const std::function<void(int, int, std::uint8_t*)>& colour);
    // Paints the whole screen (of the size it was started with) in one colour.
    void fill(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Copies a screen area within the root window, as a window moved on the desktop.
    void copyArea(int fromX, int fromY, int width, int height, int toX, int toY);
    // The root window as RGB, each channel widened from the server's depth as an RFB client
    // widens 16-bit pixels.
    bmc::aspeed::Picture grab();

private:
    // Whether the started server takes connections and its display answers, within 20 s.
    bool cameUp();

    QProcess process;
    QTemporaryDir folder;
    int displayNumber = 0;
    int rfbPort = 0;
    PortHold held; // rfbPort, from the start until the object goes
    int screenWidth = 0;
    int screenHeight = 0;
    QString problem;
};

// A busy desktop on a display: a 1280 x 720 window at (320, 180) animated about 30 times a
// second. Noisy: every pixel moves, with noise in every channel (photo-like: Tight sends JPEG,
// ZRLE raw tiles); drawn by a thread of its own. Flat: glxgears, flat colours and edges (Tight
// sends it lossless). Stopped when the object goes.
class XvncAnimation {
public:
    enum Kind { Noisy, Flat };
    XvncAnimation(const QString& display, Kind kind);
    ~XvncAnimation();
    XvncAnimation(const XvncAnimation&) = delete;
    XvncAnimation& operator=(const XvncAnimation&) = delete;

    // Draws the noisy animation on the display until stop turns true (a thread's or a child
    // process's whole work); false when the display did not open.
    static bool animateNoisily(const QString& display, const std::atomic<bool>& stop);

private:
    QProcess gears;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A TCP relay on 127.0.0.1 in front of an RFB server (security type None) that puts its own
// list in place of every SetEncodings its clients send, so that a client which always asks
// for its whole list can be made to receive one encoding. Everything else passes unchanged.
// One thread of its own; its CPU time is told apart from its owner's.
class EncodingRelay {
public:
    EncodingRelay(int serverPort, std::vector<std::int32_t> encodings);
    ~EncodingRelay();
    EncodingRelay(const EncodingRelay&) = delete;
    EncodingRelay& operator=(const EncodingRelay&) = delete;

    int port() const { return listenPort; }
    // The relay thread's CPU milliseconds so far.
    double cpuMs() const { return cpuMicroseconds.load() / 1000.0; }

private:
    void run(int serverPort, std::vector<std::int32_t> encodings);

    int listener = -1;
    int listenPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<std::int64_t> cpuMicroseconds{0};
    std::thread thread;
};

} // namespace zorv::test
