// test-links: x11
// Busy desktops in Hextile.
#include "busy_desktop.h"

using zorv::test::XvncPeer;

class RfbBusyHextileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { busy_desktop::startDesktop(xvnc); }

    void busyDesktopsStayOpen_data() { busy_desktop::addRows({"hextile", {5, 1, -223}, false}); }
    void busyDesktopsStayOpen() { busy_desktop::staysOpen(xvnc); }

private:
    XvncPeer xvnc;
};

QTEST_GUILESS_MAIN(RfbBusyHextileTest)
#include "tst_rfb_busy_hextile.moc"
