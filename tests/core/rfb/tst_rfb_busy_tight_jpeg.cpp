// test-links: x11
// Busy desktops in Tight with JPEG.
#include "busy_desktop.h"

using zorv::test::XvncPeer;

class RfbBusyTightJpegTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { busy_desktop::startDesktop(xvnc); }

    void busyDesktopsStayOpen_data() { busy_desktop::addRows({"tight with jpeg", {7, 1, -223, -24}, true}); }
    void busyDesktopsStayOpen() { busy_desktop::staysOpen(xvnc); }

private:
    XvncPeer xvnc;
};

QTEST_GUILESS_MAIN(RfbBusyTightJpegTest)
#include "tst_rfb_busy_tight_jpeg.moc"
