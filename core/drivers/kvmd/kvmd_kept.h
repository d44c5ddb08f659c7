#pragma once

#include <QByteArray>

namespace zorv::core {

// What the wall keeps per kvmd record for every device object it makes for that record, so
// that a device object made anew starts from what an earlier one learned. GUI thread only.
struct KvmdKept {
    // The key of the device (address and trust) that a look showed to have several inputs;
    // empty until one did.
    QByteArray severalInputsKey;
};

} // namespace zorv::core
