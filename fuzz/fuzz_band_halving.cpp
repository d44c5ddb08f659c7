// fuzz-links: engine
// A device's H.264 stream as a painted window's decoder takes it, each picture halved band by
// band while it is decoded: whatever the stream holds, a picture shown from its bands is the
// picture the decoded frame makes when it is halved whole. The first byte picks the box the
// pictures are shown in; the rest is an Annex-B stream, one packet per access unit (cut at its
// delimiters). Every plane the engine halves for the scaler ends against a page nobody may read,
// so that a read past one ends the run where it happens, sanitiser or not.
#include "engine/band_halving.h"
#include "engine/decoder.h"
#include "engine/painted_picture.h"
#include "engine/scaler_plane.h"
#include "fuzz_check.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Where each access unit delimiter's start code begins.
std::vector<std::size_t> delimiters(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 4 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1f) == 9)
            at.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
    }
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::engine;
    // As the engine hears FFmpeg's log: a decoder's faults spoil its pictures under way.
    static const bool hearing = (hearDecoderFaults(), ScalerPlane::placeAgainstGuardPages(true), true);
    (void)hearing;
    if (size < 2)
        return 0;
    const int boxWidth = 16 + (data[0] & 0x07) * 8;
    const int boxHeight = 12 + ((data[0] >> 3) & 0x07) * 6;
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;
    std::vector<std::size_t> cuts = delimiters(stream, length);
    if (cuts.empty() || cuts.front() != 0)
        cuts.insert(cuts.begin(), 0);
    cuts.push_back(length);

    BandHalving bands;
    auto made = makeDecoder(0, {}, &bands);
    if (!made.ok())
        return 0;
    std::unique_ptr<Decoder> decoder = std::move(made).value();
    PictureScaler fromBands, whole;
    std::vector<std::uint8_t> packet;
    // A few pictures at most: each may be as large as the engine shows.
    for (std::size_t i = 0; i + 1 < cuts.size() && i < 16; ++i) {
        const std::size_t bytes = cuts[i + 1] - cuts[i];
        if (bytes == 0)
            continue;
        packet.assign(bytes + packetRoom, 0);
        std::memcpy(packet.data(), stream + cuts[i], bytes);
        bands.aim({boxWidth, boxHeight});
        auto answer = decoder->decode(packet.data(), static_cast<std::int64_t>(packet.size()),
                                      static_cast<std::int64_t>(bytes), 0);
        if (!answer.ok()) {
            bands.clear();
            auto again = makeDecoder(0, {}, &bands);
            if (!again.ok())
                return 0;
            decoder = std::move(again).value();
            continue;
        }
        if (!answer->frame)
            continue;
        const QImage shown = fromBands.convert(*answer->frame, boxWidth, boxHeight, &bands);
        const QImage halvedWhole = whole.convert(*answer->frame, boxWidth, boxHeight);
        zorv::fuzz::check(shown == halvedWhole);
    }
    return 0;
}
