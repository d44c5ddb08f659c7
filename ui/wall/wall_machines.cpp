#include "ui/wall/wall_machines.h"

namespace zorv::ui {

WallMachines::~WallMachines() = default;

} // namespace zorv::ui
