#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorv::base {
struct Error;
}

namespace zorv::rfb {

// Encoding numbers the client knows, in the order it prefers them.
enum Encoding : std::int32_t {
    encodingTight = 7,
    encodingZrle = 16,
    encodingHextile = 5,
    encodingCopyRect = 1,
    encodingRaw = 0,
    encodingDevozidSize = -223, // pseudo-encoding: the screen's new size
    encodingJpegQuality8 = -24, // pseudo-encoding: Tight's JPEG quality level 8
};

// What one RFB client is made with; the client keeps its own copy.
struct Options {
    // The encodings to ask for, best first; unknown ones and repeats are dropped.
    std::vector<std::int32_t> encodings;
    // 1: the 16-bit pixel format; not 0: only Raw, CopyRect and DevozidSize.
    std::int32_t plainOnly = 0;
    // Security types taken: 1 None, 2 VNC Authentication.
    std::vector<std::uint8_t> securityTypes{1};
    // Whole 12-byte greetings (newline included) to speak 3.8 to whatever their numbers.
    std::vector<std::string> greetingsAs38;
    // Tight's JPEG decoder: the JPEG (bytes, width, height) written as RGB straight into the
    // picture's rows (the first row's first pixel, the rows' pitch in bytes), or an error
    // ("too_slow": it ran out of time). Empty: JPEG is not asked for.
    std::function<std::optional<base::Error>(std::span<const std::uint8_t>, int, int, std::uint8_t*, std::size_t)> jpeg;
    std::function<std::int64_t()> now; // steady ms; a monotonic clock when empty
    std::function<std::int64_t()> cpu; // the calling thread's CPU ms; the wall clock when empty
    std::int64_t rate = 1000;          // ms of CPU credit gained per second
    std::int64_t cap = 2000;           // most credit that can be saved
    std::int64_t threshold = 50;       // below this much wall time since the last check, wall time is charged
    std::int64_t stepLimit = 2000;     // CPU ms within one check that overruns; negative: no time checks
    std::int32_t overruns = 3;         // overruns allowed within the window
    std::int64_t overrunWindow = 60000;
    std::function<bool()> stop;        // true when the reader is being stopped
    // Updates with pixels must answer requests told through Client::asked; a server may run
    // this many ahead of them. Negative: not checked (the owner does not tell its requests).
    std::int32_t unaskedUpdates = -1;
};

} // namespace zorv::rfb
