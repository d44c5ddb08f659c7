#pragma once

#include "core/rfb/screen_picture.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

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

    int port() const { return rfbPort; }
    QString display() const { return QStringLiteral(":%1").arg(displayNumber); }
    QString trouble() const { return problem; }
    // What Xvnc wrote since the last call (its log: connections and their update counts).
    QByteArray output() { return process.readAll(); }

    // Puts a picture of the colour function's pixels at (x, y) on the root window.
    void draw(int x, int y, int width, int height, const std::function<void(int, int, std::uint8_t*)>& colour);
    // Copies a screen area within the root window, as a window moved on the desktop.
    void copyArea(int fromX, int fromY, int width, int height, int toX, int toY);
    // The root window as RGB, each channel widened from the server's depth as an RFB client
    // widens 16-bit pixels.
    bmc::aspeed::Picture grab();

private:
    QProcess process;
    QTemporaryDir folder;
    int displayNumber = 0;
    int rfbPort = 0;
    QString problem;
};

} // namespace zorv::test
