#pragma once

#include <QString>

namespace zorv::core {

struct Machine;
struct Status;

// Whether a word names one of the picture modes of a PC reached through Intel AMT: "health",
// "stills" or "live".
bool isPictureView(const QString& word);

// The picture mode of a machine: empty unless it is an Intel AMT machine ("amt"); then the
// status's server view when that is a picture mode, else the machine's own, else empty.
QString amtView(const Machine& machine, const Status* status);

// Whether the wall asks pictures of the machine: it has live or its device shows its screen,
// and it is not an Intel AMT machine shown by its health only.
bool picturesWanted(const Machine& machine, const Status* status);

} // namespace zorv::core
