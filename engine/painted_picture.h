#pragma once

#include "engine/kept_pictures.h"
#include "engine/scaler_plane.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace zorv::engine {

class BandHalving;

// The size a picture of width × height takes fitted into a box, its shape kept, as a tile
// draws it: whole pixels, never larger than the box. An empty box or picture: an empty size.
QSize fittedSize(int width, int height, int boxWidth, int boxHeight);

// The part of a picture scaled from `from` to `to` pixels that a change of `changed` (in the
// picture's pixels) reaches when it is scaled by scaleArea; empty where nothing is reached.
QRect scaledReach(QRect changed, QSize from, QSize to);
// The steps scaleArea takes: the widest this processor has (AVX2 where it has it), or the
// narrower ones every x86-64 processor has (the tests check both). Both give the same pixels.
enum class ScaleSteps { widest, narrow };
// Writes `area` of `out` as `in` scaled to out's size reads there: each pixel the linear blend
// of the four pixels of `in` around its centre, as a texture is sampled linearly, so that any
// part written alone matches the picture scaled whole. Both in QImage::Format_RGB32.
void scaleArea(const QImage& in, QImage& out, QRect area, ScaleSteps steps = ScaleSteps::widest);
// An RGB32 picture whose rows are aligned for the widest writes; null when memory is short.
QImage alignedImage(int width, int height);

// What a window that paints its pictures itself is handed of one stream: the picture in rows of
// 4 bytes a pixel (QImage::Format_RGB32), the rectangles of it that changed since the last
// picture taken and whether all of it did, and whether the image may be kept as it stands (a
// picture that is not lasting is written on again: whatever is kept of it is copied).
struct PaintedPicture {
    QImage image;
    std::vector<QRect> changed;
    bool whole = true;
    bool lasting = true;
};
using PaintVisit = std::function<void(const PaintedPicture&)>;

// Converts decoded frames into RGB32 pictures with FFmpeg's scaler, in one pass from the
// decoder's planes to the pixels shown. One per stream, used by one thread at a time.
class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // The frame fitted into the box (fittedSize), or at its own size when the box is empty; a
    // null image when the frame cannot be converted. With `bands`, the frame's planes halved
    // while it was decoded are taken from there where they are. The picture is written into a
    // buffer of the scaler's that no earlier picture answered still holds (KeptPictures).
    QImage convert(const AVFrame& frame, int boxWidth, int boxHeight, BandHalving* bands = nullptr);

private:
    SwsContext* context = nullptr;
    // A 4:2:0 picture many times larger than it is shown, halved first (see halvePlane), and
    // converted at the halved size before it is blended down to the size shown.
    ScalerPlane halved[3];
    QImage halvedPicture;
    // The pictures answered, written into buffers the window no longer holds.
    KeptPictures pictures;
};

// Writes each pixel of `out` (width / 2 × height / 2) as the rounded mean of the 2 × 2 pixels
// of `in` it stands for; width and height even. `out` may be `in` itself, its rows as far apart
// or nearer.
void halvePlane(const std::uint8_t* in, int inStride, int width, int height, std::uint8_t* out, int outStride);

} // namespace zorv::engine
