#pragma once

#include "core/store/own_kvm.h"
#include "core/support/proxmox_fake.h"
#include "core/support/test_peer.h"
#include "core/support/xvnc_peer.h"

#include <QColor>
#include <QString>

// The consoles behind servers that whole-program tests drop and bring back: a server behind a
// fake OpenBMC controller whose console is one Xvnc, and a fake Proxmox VE host whose guest 100's
// console is another (its VNC password the one given), each screen painted its own colour.
struct ServerConsoles {
    zorv::test::XvncPeer serverScreen;
    zorv::test::XvncPeer guestScreen;
    zorv::test::TestPeer controller;
    zorv::test::ProxmoxFake proxmox;
    const QColor serverColour{30, 160, 220};
    const QColor guestColour{220, 60, 160};

    // Starts them all with the controller's UUID; the reason when one did not come up.
    QString start(const QString& controllerUuid, const QString& guestPassword);
    // The wall's entries: the controller's server and the host's guest, as the user adds them.
    zorv::core::OwnKvm server(const QString& id, const QString& name) const;
    zorv::core::OwnKvm guest(const QString& id, const QString& name) const;
    // Paints the screen whole in its colour again (a screen that came back is black).
    static void paint(zorv::test::XvncPeer& screen, const QColor& colour);
};
