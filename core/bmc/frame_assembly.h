#pragma once

#include "base/result.h"
#include "core/bmc/aspeed/frame_head.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorv::core {

// One whole compressed frame of a controller's video.
struct Frame {
    bmc::aspeed::FrameHead head;
    std::vector<std::uint8_t> data;
};

// Gathers the pieces of one frame (bodies of type 25 messages): each piece's first 2 bytes are
// skipped; a frame's first piece then holds its 86-byte head, which says how long the data is.
class FrameAssembly {
public:
    // A whole frame once its last byte came, nothing while it is still short, or an Error
    // ("garbled": a first piece shorter than the head, an encrypted picture, data over 8 MiB)
    // that leaves the state as it was. Bytes beyond the announced length are dropped.
    base::Result<std::optional<Frame>> add(const std::uint8_t* body, std::size_t size);
    // Forgets the frame being gathered: the next piece must start one.
    void reset();

    static constexpr std::size_t headSize = 86;

private:
    bool inFrame = false;
    bmc::aspeed::FrameHead head;
    std::size_t expected = 0;
    std::vector<std::uint8_t> data;
};

} // namespace zorv::core
