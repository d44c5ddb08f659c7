#include "core/media_place.h"
#include "core/wall_source.h"

namespace zorv::core {

WallSource::~WallSource() = default;

MediaPlace::~MediaPlace() = default;

} // namespace zorv::core
