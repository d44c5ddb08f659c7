#pragma once

#include <cstdint>

namespace zorv::core {

// The wall of this PC's own paces (the wall takes it as LocalWall::Own).
struct WallOwnPaces {
    std::int32_t settingsWriteDelay = 2000;    // write the settings this long after the last change
    std::int32_t settingsWriteCeiling = 30000; // but no later than this after the first unwritten one
    std::int32_t asksPerWindow = 8;            // asks that may begin within one ask window (at least 1 is let through)
    std::int32_t askWindow = 400;              // an ask counts against the window this long after it began
    std::int32_t asksUnderWay = 48;            // asks that may await their answers at once (at least 1)
    std::int32_t tellDelay = 100;              // the views are told this long after something came
    std::int32_t looksPerBatch = 4;            // (at least 1)
    std::int32_t batchSpacing = 16;            // least time between two batches of looks
};

} // namespace zorv::core
