#pragma once

#include <QtGlobal>

#include <optional>

namespace zorv::core {

class KvmdDevice;

// What the live picture reads of its device, in one place.
struct KvmdLiveReads {
    // The HID state's "mouse"."absolute": nothing when the device has not said.
    static std::optional<bool> mouseAbsolute(const KvmdDevice& device);
    // How long a stream may send only pictures that cannot be shown, in milliseconds.
    static qint64 streamSilence(const KvmdDevice& device);
    // Whether the device is reached at a loopback address.
    static bool onLoopback(const KvmdDevice& device);
};

// The steady clock in microseconds, as pictures are stamped when handed to viewers.
qint64 liveStampUs();

} // namespace zorv::core
