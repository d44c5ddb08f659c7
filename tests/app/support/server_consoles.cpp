#include "support/server_consoles.h"

#include "core/support/redfish_fake.h"
#include "support/program_rig.h"

QString ServerConsoles::start(const QString& controllerUuid, const QString& guestPassword)
{
    if (!serverScreen.start(640, 480, 24))
        return serverScreen.trouble();
    paint(serverScreen, serverColour);
    if (!guestScreen.start(640, 480, 24, guestPassword))
        return guestScreen.trouble();
    paint(guestScreen, guestColour);
    if (!zorv::test::startRedfish(controller, controllerUuid,
                                  {QStringLiteral("--openbmc"), QStringLiteral("--vnc-port"),
                                   QString::number(serverScreen.port())}))
        return controller.trouble();
    if (!proxmox.startWithConsole(guestScreen.port(), guestPassword))
        return proxmox.trouble();
    return {};
}

zorv::core::OwnKvm ServerConsoles::server(const QString& id, const QString& name) const
{
    return ProgramRig::device(id, name, QStringLiteral("redfish"), controller.url(QStringLiteral("https")),
                              zorv::test::certificatePin(QStringLiteral("self-plain")));
}

zorv::core::OwnKvm ServerConsoles::guest(const QString& id, const QString& name) const
{
    zorv::core::OwnKvm guest = ProgramRig::device(id, name, QStringLiteral("proxmox"), proxmox.url(), proxmox.pin());
    guest.user = zorv::test::ProxmoxFake::tokenId();
    guest.node = QStringLiteral("pve1");
    guest.vmid = 100;
    return guest;
}

void ServerConsoles::paint(zorv::test::XvncPeer& screen, const QColor& colour)
{
    screen.fill(std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue()));
}
