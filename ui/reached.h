#pragma once

#include <QString>

namespace zorv::core {
class WallSource;
}

namespace zorv::ui {

// How a machine of a merged wall is reached: the wall source that serves it, its own id there
// (every call into the source uses it) and the source's key in the merged wall (every
// per-source record uses it). Empty for a machine the wall does not know: callers then treat
// the machine as gone.
struct Reached {
    core::WallSource* source = nullptr;
    QString id;
    QString sourceKey;

    bool isEmpty() const { return source == nullptr; }

    friend bool operator==(const Reached&, const Reached&) = default;
};

} // namespace zorv::ui
