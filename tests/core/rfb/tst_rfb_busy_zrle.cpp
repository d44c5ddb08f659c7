// test-links: x11
// Busy desktops in ZRLE.
#include "busy_desktop.h"

using zorv::test::XvncPeer;

class RfbBusyZrleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { busy_desktop::startDesktop(xvnc); }

    void busyDesktopsStayOpen_data() { busy_desktop::addRows({"zrle", {16, 1, -223}, false}); }
    void busyDesktopsStayOpen() { busy_desktop::staysOpen(xvnc); }

private:
    XvncPeer xvnc;
};

QTEST_GUILESS_MAIN(RfbBusyZrleTest)
#include "tst_rfb_busy_zrle.moc"
