#include "core/wall/own_device.h"

#include "core/wall/media_records.h"

namespace zorv::core {

OwnDevice::~OwnDevice() = default;

void OwnDevice::tidy() {}

std::optional<qint64> OwnDevice::lookDueIn() const
{
    return std::nullopt;
}

base::Error stoppedError()
{
    return base::Error("stopped", "It was not done: whoever asked for it may no longer do that");
}

OwnMedia::~OwnMedia() = default;

std::optional<MediaUploading> OwnMedia::uploadUnderWay() const { return std::nullopt; }

} // namespace zorv::core
