#pragma once

#include <QString>

namespace zorv::core {

struct Machine;
struct Status;

// Whether the text names a way of showing an Intel AMT computer: "health", "stills" or "live".
bool isPictureView(const QString& view);

// How a machine of kind "amt" is shown: its status's server view when that is a picture view,
// else the machine's own view when that is one, else empty. Empty for every other kind.
QString amtView(const Machine& machine, const Status* status);

// Whether pictures are asked of the machine: its picture flag, or the given status's screen
// flag, and not an AMT computer shown in the "health" view.
bool picturesWanted(const Machine& machine, const Status* status);

} // namespace zorv::core
