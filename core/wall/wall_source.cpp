#include "core/wall/media_place.h"
#include "core/wall/wall_source.h"

namespace zorv::core {

WallSource::~WallSource() = default;

MediaPlace::~MediaPlace() = default;

} // namespace zorv::core
