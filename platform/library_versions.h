#pragma once

#include <QString>

namespace zorv::platform {

// The versions of the libraries this build links, read from the libraries that are loaded
// now; empty when a library cannot tell.
QString gstreamerVersion();
// The version of the GStreamer plugin of that name (its WebRTC parts: "webrtc", "nice").
QString gstreamerPluginVersion(const char* plugin);
// libnice tells no version at run time: the one this build was made against.
QString niceVersion();
QString opensslVersion();
// zlib comes in with Qt; its own version function, where it is loaded.
QString zlibVersion();

} // namespace zorv::platform
