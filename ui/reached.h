#pragma once

#include <QString>

namespace zorv::core {
class WallSource;
}

namespace zorv::ui {

// How a machine of a merged wall is reached: its wall source, its id there and the source's
// key; empty for a machine the wall does not know.
struct Reached {
    core::WallSource* source = nullptr;
    QString id;
    QString sourceKey;
};

} // namespace zorv::ui
