#pragma once

#include "core/rfb/jpeg_pixels.h"
#include "core/rfb/rfb_client.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zorv::fuzz {

// The RFB client's options a fuzzer's first byte picks: bit 0 the 16-bit format, bit 1 a JPEG
// decoder, bit 2 VNC Authentication taken; every encoding asked.
inline rfb::Options rfbOptions(std::uint8_t choice)
{
    rfb::Options options;
    options.encodings = {7, 16, 5, 1, 0, -223, -24};
    options.plainOnly = (choice & 1) ? 1 : 0;
    options.securityTypes = (choice & 4) ? std::vector<std::uint8_t>{1, 2} : std::vector<std::uint8_t>{1};
    if (choice & 2) {
        auto pixels = std::make_shared<core::JpegPixels>();
        options.jpeg = [pixels](std::span<const std::uint8_t> bytes, int w, int h, std::uint8_t* into, std::size_t pitch) {
            return pixels->decodeInto(bytes, w, h, into, pitch);
        };
    }
    return options;
}

} // namespace zorv::fuzz
