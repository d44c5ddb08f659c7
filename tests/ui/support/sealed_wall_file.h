#pragma once

#include "core/wallfile/wall_file.h"

#include <QByteArray>
#include <QString>

namespace zorv::test {

// A sealed wall file as this PC writes it, at a cost quick enough for tests: one KVM at the
// address with its name and password, and one saved action that types the text. Empty when it
// could not be written.
inline QByteArray sealedWallFile(const QString& name, const QString& address, const QString& password,
                                 const QString& action, const QString& typed, const QString& passphrase)
{
    core::exchange::Content content;
    core::exchange::DeviceEntry kvm;
    kvm.name = name;
    kvm.address = address;
    kvm.kind = QStringLiteral("kvmd");
    kvm.password = password;
    kvm.tls = QStringLiteral("system");
    content.devices = std::vector<core::exchange::DeviceEntry>{kvm};
    core::exchange::ActionEntry typing;
    typing.name = action;
    typing.isText = true;
    typing.text = typed;
    content.actions = std::vector<core::exchange::ActionEntry>{typing};
    const core::exchange::Sealing sealing{core::scrypt::Cost{2048, 8, 1}, core::exchange::systemDerive()};
    const auto written =
        core::exchange::writeSealed(std::move(content), base::WipedBytes::utf8Of(passphrase), sealing, {});
    return written ? written->bytes : QByteArray();
}

} // namespace zorv::test
