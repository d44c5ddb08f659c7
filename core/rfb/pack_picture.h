#pragma once

#include "core/rfb/screen_picture.h"

#include <QByteArray>

#include <cstdint>
#include <span>

namespace zorv::core {

// The packed screen picture "ZRSC" (numbers little-endian): the magic "ZRSC", width (1..4096),
// height (1..2304), rectangle count n (1..4096) and a reserved 0 as uint16 each; then n
// rectangles x, y, width, height as uint16 each; then each rectangle's RGB rows top to bottom,
// in table order. One rectangle covering the picture makes it whole, anything else a change.
inline constexpr int packedMaxWidth = 4096;
inline constexpr int packedMaxHeight = 2304;
inline constexpr int packedMaxRects = 4096;
inline constexpr qsizetype packedHeadBytes = 12;
inline constexpr qsizetype packedMaxBytes = 12 + 8 * 4096 + 4096 * 2304 * 3; // 28,344,332

// The rectangles of a picture packed; empty when the sizes, the pixel count or a rectangle
// is out of bounds. Stateless, any thread.
QByteArray packPicture(int width, int height, std::span<const std::uint8_t> pixels,
                       std::span<const bmc::aspeed::Rect> rects);
// The same, written into the buffer of `reuse` where nobody else shares it and it is large
// enough (a live's last packed picture, which the engine has let go of), else into a new one.
QByteArray packPicture(int width, int height, std::span<const std::uint8_t> pixels,
                       std::span<const bmc::aspeed::Rect> rects, QByteArray reuse);

// The header and rectangle table of such a packed picture, sized for the rectangles' pixels,
// which are left for the caller to write (in the buffer of `reuse` as above); empty where
// packPicture would refuse the sizes or a rectangle.
QByteArray packedTable(int width, int height, std::span<const bmc::aspeed::Rect> rects, QByteArray reuse);

// The whole picture packed as one rectangle; empty when it cannot be packed.
QByteArray packWholePicture(const bmc::aspeed::Picture& picture);

// The picture shrunk to targetWidth (1..width) by box means rounded half up, its height in
// proportion (at least 1); the empty picture when refused. It takes every screen an RFB server
// may show (up to 8192 a side and 16,000,000 pixels), so that a screen larger than a packed
// picture can hold is shown shrunk to fit. Stateless, any thread.
inline constexpr int shrinkMaxSide = 8192;
inline constexpr std::int64_t shrinkMaxPixels = 16000000;
bmc::aspeed::Picture shrinkPicture(int width, int height, std::span<const std::uint8_t> pixels,
                                   int targetWidth);

// Whether shrinkPicture takes these sizes and pixels; the height a picture shrunk to
// targetWidth gets.
bool shrinkFits(int width, int height, std::span<const std::uint8_t> pixels, int targetWidth);
int shrunkHeight(int width, int height, int targetWidth);
// Where a changed rectangle of a width x height screen falls on the screen shrunk to
// targetWidth: every shrunk pixel whose box touches it; empty for an empty rectangle.
bmc::aspeed::Rect shrunkRect(int width, int height, int targetWidth, const bmc::aspeed::Rect& r);
// The shrunk picture's pixels within region (in its own coordinates), written to rows of
// pitch bytes at into; the sizes are those shrinkFits took.
void shrinkRegion(int width, int height, std::span<const std::uint8_t> pixels, int targetWidth,
                  const bmc::aspeed::Rect& region, std::uint8_t* into, std::size_t pitch);

// The widest width, at most wanted, at which a width x height screen shrunk in proportion
// fits a packed picture (4096 x 2304); at least 1.
int packedFitWidth(int width, int height, int wanted);

} // namespace zorv::core
