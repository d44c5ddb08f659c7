#include "engine/band_halving.h"

#include "engine/painted_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>

namespace zorv::engine {
namespace {

// Pictures a decoder may have begun and not yet given out: with no pictures held back for
// reordering, one or two.
constexpr std::size_t mostPictures = 4;

bool halvable(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

} // namespace

int halvingsFor(int format, int width, int height, QSize shown)
{
    int halvings = 0;
    while (halvable(format) && width % 4 == 0 && height % 4 == 0 && width / 2 >= shown.width() &&
           height / 2 >= shown.height()) {
        width /= 2;
        height /= 2;
        ++halvings;
    }
    return halvings;
}

namespace {

void heard(void* from, int level, const char* format, va_list)
{
    // Every log line comes from a struct whose first member points at its class; a decoder's
    // own is a codec context, and one of ours is known by its band callback.
    if (from == nullptr || format == nullptr)
        return;
    if (level > AV_LOG_ERROR && std::strncmp(format, "concealing", 10) != 0)
        return;
    const AVClass* kind = *static_cast<const AVClass* const*>(from);
    if (kind == nullptr || kind->class_name == nullptr || std::strcmp(kind->class_name, "AVCodecContext") != 0)
        return;
    const auto* codec = static_cast<const AVCodecContext*>(from);
    if (BandHalving::attachedTo(*codec))
        static_cast<BandHalving*>(codec->opaque)->spoil();
}

} // namespace

void hearDecoderFaults()
{
    av_log_set_callback(heard);
}

bool BandHalving::attachedTo(const AVCodecContext& codec)
{
    return codec.draw_horiz_band == &BandHalving::reported && codec.opaque != nullptr;
}

void BandHalving::spoil()
{
    for (Picture& picture : pictures)
        picture.broken = true;
}

void BandHalving::attach(AVCodecContext& codec)
{
    codec.opaque = this;
    codec.draw_horiz_band = &BandHalving::reported;
}

void BandHalving::aim(QSize shown)
{
    box = shown;
}

void BandHalving::clear()
{
    pictures.clear();
}

void BandHalving::reported(AVCodecContext* codec, const AVFrame* picture, int*, int y, int structure, int height)
{
    if (codec != nullptr && codec->opaque != nullptr && picture != nullptr)
        static_cast<BandHalving*>(codec->opaque)->band(*codec, *picture, y, height, structure);
}

BandHalving::Picture* BandHalving::pictureAt(const std::uint8_t* key)
{
    auto found = std::find_if(pictures.begin(), pictures.end(), [key](const Picture& p) { return p.key == key; });
    return found == pictures.end() ? nullptr : &*found;
}

BandHalving::Picture& BandHalving::pictureFor(const std::uint8_t* key)
{
    if (Picture* picture = pictureAt(key))
        return *picture;
    for (Picture& picture : pictures) {
        if (picture.key == nullptr)
            return picture;
    }
    if (pictures.size() < mostPictures)
        return pictures.emplace_back();
    // The one begun longest ago: a picture the decoder began and never gave out.
    return *std::min_element(pictures.begin(), pictures.end(),
                             [](const Picture& a, const Picture& b) { return a.used < b.used; });
}

void BandHalving::band(const AVCodecContext& codec, const AVFrame& frame, int y, int height, int structure)
{
    const std::uint8_t* key = frame.data[0];
    if (key == nullptr)
        return;
    Picture* found = pictureAt(key);
    if (y == 0) {
        Picture& picture = pictureFor(key);
        found = &picture;
        picture.key = key;
        picture.format = frame.format;
        picture.width = codec.width;
        picture.height = codec.height;
        // As the scaler fits it: at its own size in no box.
        QSize shown = fittedSize(codec.width, codec.height, box.width(), box.height());
        if (shown.isEmpty())
            shown = QSize(codec.width, codec.height);
        picture.halvings = halvingsFor(frame.format, codec.width, codec.height, shown);
        picture.reached = 0;
        std::fill(std::begin(picture.taken), std::end(picture.taken), 0);
        picture.broken = picture.halvings == 0;
        picture.used = ++clock;
        if (!picture.broken) {
            for (int plane = 0; plane < 3; ++plane) {
                const int side = plane == 0 ? 0 : 1;
                if (!picture.planes[plane].fit(picture.width >> (side + picture.halvings),
                                               picture.height >> (side + picture.halvings)))
                    picture.broken = true;
            }
        }
    }
    if (found == nullptr)
        return;
    Picture& picture = *found;
    if (height < 1)
        return;
    // A field, a band out of order or a picture whose size changed under way: the frame is
    // halved whole once it is given out.
    if (structure != 3 || y != picture.reached || frame.format != picture.format ||
        codec.width != picture.width || codec.height != picture.height) {
        picture.broken = true;
        return;
    }
    if (picture.broken)
        return;
    picture.reached = std::min(y + height, picture.height);
    halveRows(picture, frame, 0, picture.reached);
    halveRows(picture, frame, 1, picture.reached / 2);
    halveRows(picture, frame, 2, picture.reached / 2);
}

void BandHalving::halveRows(Picture& picture, const AVFrame& frame, int plane, int finished)
{
    const int group = 1 << picture.halvings;
    const int groups = (finished - picture.taken[plane]) / group;
    if (groups <= 0)
        return;
    const int side = plane == 0 ? 0 : 1;
    const int planeWidth = picture.width >> side;
    const int outStride = picture.planes[plane].stride();
    const std::uint8_t* in = frame.data[plane] + static_cast<std::ptrdiff_t>(picture.taken[plane]) * frame.linesize[plane];
    int inStride = frame.linesize[plane];
    int width = planeWidth;
    int rows = groups * group;
    std::uint8_t* out = picture.planes[plane].data() + static_cast<std::ptrdiff_t>(picture.taken[plane] / group) * outStride;
    if (picture.halvings > 1) {
        const std::size_t room = static_cast<std::size_t>(planeWidth / 2) * static_cast<std::size_t>(rows / 2);
        if (scratch.size() < room)
            scratch.resize(room);
    }
    // Every halving but the last writes into the scratch rows, each over the one before it.
    for (int step = 1; step <= picture.halvings; ++step) {
        const bool last = step == picture.halvings;
        std::uint8_t* to = last ? out : scratch.data();
        const int toStride = last ? outStride : planeWidth / 2;
        halvePlane(in, inStride, width, rows, to, toStride);
        in = to;
        inStride = toStride;
        width /= 2;
        rows /= 2;
    }
    picture.taken[plane] += groups * group;
}

const HalvedPlanes* BandHalving::take(const AVFrame& frame, int halvings)
{
    Picture* found = frame.data[0] != nullptr ? pictureAt(frame.data[0]) : nullptr;
    if (found == nullptr)
        return nullptr;
    Picture& picture = *found;
    // Handed out once, whatever the answer: the decoder's next picture in these planes starts
    // a picture of its own.
    picture.key = nullptr;
    const bool whole = picture.taken[0] == picture.height && picture.taken[1] == picture.height / 2 &&
                       picture.taken[2] == picture.height / 2;
    if (picture.broken || !whole || halvings < 1 || picture.halvings != halvings || picture.format != frame.format ||
        picture.width != frame.width || picture.height != frame.height || frame.decode_error_flags != 0 ||
        (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0)
        return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        picture.halved.planes[plane] = picture.planes[plane].data();
        picture.halved.strides[plane] = picture.planes[plane].stride();
    }
    picture.halved.width = picture.width >> picture.halvings;
    picture.halved.height = picture.height >> picture.halvings;
    return &picture.halved;
}

} // namespace zorv::engine
