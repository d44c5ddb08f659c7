#pragma once

#include "engine/scaler_plane.h"

#include <QSize>

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;

namespace zorv::engine {

// A 4:2:0 picture's three planes made smaller by whole 2 × 2 means, some number of times.
struct HalvedPlanes {
    const std::uint8_t* planes[3] = {};
    int strides[3] = {};
    int width = 0; // of the luma plane
    int height = 0;
};

// How many times a picture of this FFmpeg pixel format and size is halved, by whole 2 × 2
// means, before it is scaled to `shown`: while it stays at least as large as shown and its
// planes' sides stay even. Only 4:2:0 pictures are halved.
int halvingsFor(int format, int width, int height, QSize shown);

// Keeps FFmpeg's log quiet from now on, but for what the band halving hears in it: a decoder
// that reports a fault or conceals one has its pictures under way halved whole.
void hearDecoderFaults();

// Halves an H.264 decoder's pictures while it writes them. The decoder reports each band of
// rows it has finished (deblocked and final), and the band is halved at once, while its rows
// are still in the processor's caches: halved once the picture is done, the whole picture is
// read back from memory, which costs a wall of small cards more than converting them does.
// A picture's halved planes are handed out once, for the frame the decoder gives for it, and
// only when every row of it was halved in order and the decoder reports no fault while it is
// under way (a damaged picture is concealed, written again after its bands: FFmpeg says so in
// its log, see hearDecoderFaults, and not always in the frame); otherwise the caller halves the
// frame itself. One per decoder, used on its decode thread; it outlives the decoder it is given to.
class BandHalving {
public:
    // Has the decoder report its bands here (the codec's opaque and band callback).
    void attach(AVCodecContext& codec);
    // The box the next pictures are shown in; set before each decode.
    void aim(QSize box);
    // The halved planes of the frame, when they are there and halved `halvings` times; null
    // otherwise. They stay valid until the next call of any operation.
    const HalvedPlanes* take(const AVFrame& frame, int halvings);
    // Forgets every picture (the decoder was made again).
    void clear();
    // The decoder spoke of a fault: no picture under way is taken from its bands.
    void spoil();
    // Whether the decoder reports its bands to a BandHalving.
    static bool attachedTo(const AVCodecContext& codec);

private:
    struct Picture {
        const std::uint8_t* key = nullptr; // the decoder's luma plane the picture lies in
        int format = -1;
        int width = 0, height = 0, halvings = 0;
        int reached = 0;   // luma rows the decoder has finished
        int taken[3] = {}; // rows of each plane halved so far, whole groups of 2^halvings
        bool broken = false;
        std::uint64_t used = 0;
        ScalerPlane planes[3]; // padded as the scaler reads them
        HalvedPlanes halved;
    };

    static void reported(AVCodecContext* codec, const AVFrame* picture, int offset[], int y, int structure, int height);
    void band(const AVCodecContext& codec, const AVFrame& picture, int y, int height, int structure);
    // The picture begun in these planes, or none; the one a picture beginning there takes.
    Picture* pictureAt(const std::uint8_t* key);
    Picture& pictureFor(const std::uint8_t* key);
    void halveRows(Picture& picture, const AVFrame& frame, int plane, int finished);

    QSize box;
    std::vector<Picture> pictures;
    std::vector<std::uint8_t> scratch;
    std::uint64_t clock = 0;
};

} // namespace zorv::engine
