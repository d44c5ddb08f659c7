#pragma once

class QString;

namespace zorv::base {
struct Error;
}

// What the user is told when an RFB screen's session ends. name is the console's owner-given
// name ("the VNC server"), empty for a console without one (a Proxmox guest, a controller),
// which is then worded neutrally.
namespace zorv::core {

// The screen's own failure: the generic sentence without a name, else the name (first letter
// upper-cased), ": " and the tail.
QString screenSentence(const QString& name, const char* generic, const char* tail);

// The words of a device line's end reason (0 to 14; above: closed).
base::Error lineEndWords(int reason, bool handshakeOver, const QString& name);

// The words of an error of the reader or its RFB client.
base::Error readerErrorWords(const base::Error& error, const QString& name);

} // namespace zorv::core
