#pragma once

#include "base/result.h"

#include <QString>
#include <QUrl>

namespace zorv::core {

// A typed KVM address in the program's normal form: scheme http or https (https when none is
// typed), the host in lower case (an IPv6 host in its shortest printed form), and the port
// only when it is not the scheme's default; path, query and fragment are dropped. A VNC
// server's address is read by vnc::parseAddress instead. Refusals are "invalid".
base::Result<QUrl> parseAddress(const QString& typed);

} // namespace zorv::core
