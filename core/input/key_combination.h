#pragma once

#include "base/result.h"
#include "core/input/keys_down.h"

#include <QString>

namespace zorv::core {

// Reads a key combination written as one to eight key names joined by commas, without
// spaces ("ControlLeft,AltLeft,Delete"), into the keys to press at once and release.
// machineName fills the message for a name the table lacks ("Pi has no Fn key"); a caller
// with its own message for that case passes it as ownMessage, with %1 for the name.
// Errors, all "invalid": a text of the wrong shape, an unknown name, more than six keys
// besides the modifiers.
base::Result<KeysDown> parseKeys(const QString& combination, const QString& machineName,
    const QString& ownMessage = QString());

} // namespace zorv::core
