#include "core/rtc/h264_assembler.h"

#include <algorithm>

namespace zorv::core {

namespace {

constexpr char startCode[] = {0, 0, 0, 1};
constexpr qsizetype startCodeSize = 4;

constexpr int nalSlice = 1;
constexpr int nalIdr = 5;
constexpr int nalSps = 7;
constexpr int nalPps = 8;
constexpr int nalStapA = 24;
constexpr int nalFuA = 28;

quint8 byteAt(QByteArrayView bytes, qsizetype at)
{
    return static_cast<quint8>(bytes[at]);
}

quint32 bigEndian16(QByteArrayView bytes, qsizetype at)
{
    return (quint32(byteAt(bytes, at)) << 8) | byteAt(bytes, at + 1);
}

quint32 bigEndian32(QByteArrayView bytes, qsizetype at)
{
    return (bigEndian16(bytes, at) << 16) | bigEndian16(bytes, at + 2);
}

} // namespace

PictureAssembler::PictureAssembler(quint32 payloadType, qint32 mostPicturesWaiting, qint32 keyFrameGapMs)
    : payloadType(payloadType), mostPicturesWaiting(mostPicturesWaiting), keyFrameGapMs(keyFrameGapMs)
{
}

bool PictureAssembler::parameterSetsFit(QByteArrayView sps, QByteArrayView pps)
{
    return !sps.isEmpty() && !pps.isEmpty() && sps.size() <= mostParameterSetBytes
        && pps.size() <= mostParameterSetBytes && (byteAt(sps, 0) & 0x9F) == nalSps
        && (byteAt(pps, 0) & 0x9F) == nalPps;
}

bool PictureAssembler::setParameterSets(QByteArrayView newSps, QByteArrayView newPps)
{
    if (!parameterSetsFit(newSps, newPps))
        return false;
    sps = newSps.toByteArray();
    pps = newPps.toByteArray();
    return true;
}

void PictureAssembler::startOver()
{
    clearPicture();
    damaged = true;
    skipping = true;
}

void PictureAssembler::clearPicture()
{
    unit.resize(0);
    fragment.resize(0);
    hasIdr = false;
    hasSlice = false;
    skipping = false;
}

bool PictureAssembler::addNal(QByteArrayView nal)
{
    if (nal.isEmpty() || (byteAt(nal, 0) & 0x80) || unit.size() + nal.size() + startCodeSize > mostPictureBytes)
        return false;
    const int type = byteAt(nal, 0) & 0x1F;
    if (type < 1 || type > 23)
        return false;
    if (type == nalSps || type == nalPps) {
        if (nal.size() > mostParameterSetBytes)
            return false;
        QByteArray& stored = type == nalSps ? sps : pps;
        if (stored != nal) {
            damaged = true;
            stored = nal.toByteArray();
        }
    }
    if (type == nalIdr)
        hasIdr = true;
    if (type == nalSlice || type == nalIdr)
        hasSlice = true;
    if (unit.isEmpty() && lastUnitSize > 0)
        unit.reserve(lastUnitSize);
    unit.append(startCode, startCodeSize);
    unit.append(nal);
    return true;
}

std::optional<PictureAssembler::Picture> PictureAssembler::assemble(QByteArrayView packet)
{
    qsizetype n = packet.size();
    if (n < 12 || (byteAt(packet, 0) & 0xC0) != 0x80) {
        startOver();
        return std::nullopt;
    }
    const quint8 first = byteAt(packet, 0);
    const quint8 second = byteAt(packet, 1);
    if ((second & 0x7F) != payloadType)
        return std::nullopt;
    qsizetype h = 12 + 4 * (first & 0x0F);
    if (first & 0x20) {
        const qsizetype padding = byteAt(packet, n - 1);
        if (padding == 0 || padding > n - h) {
            startOver();
            return std::nullopt;
        }
        n -= padding;
    }
    if (h > n) {
        startOver();
        return std::nullopt;
    }
    if (first & 0x10) {
        if (h + 4 > n) {
            startOver();
            return std::nullopt;
        }
        h += 4 * (1 + qsizetype(bigEndian16(packet, h + 2)));
    }
    // A packet of padding alone (a sender's probe of the bandwidth, often sent while its
    // pictures are still) carries nothing, yet takes a number in the sequence.
    const bool paddingOnly = (first & 0x20) && h == n;
    if (h >= n && !paddingOnly) {
        startOver();
        return std::nullopt;
    }

    const quint16 sequence = quint16(bigEndian16(packet, 2));
    const quint32 stamp = bigEndian32(packet, 4);
    const quint32 ssrc = bigEndian32(packet, 8);

    if (source && *source != ssrc) {
        startOver();
        expectedSequence.reset();
        timestamp.reset();
        sps.clear();
        pps.clear();
    }
    source = ssrc;

    const bool sourceStarts = !expectedSequence;
    if (expectedSequence && *expectedSequence != sequence) {
        if (quint16(sequence - *expectedSequence) >= 32768)
            return std::nullopt;  // late or repeated
        startOver();
        afterMarker = false;  // what was lost may have opened the next picture
        missedSince = true;
    }
    expectedSequence = quint16(sequence + 1);
    if (paddingOnly)
        return std::nullopt;
    const quint64 packetBytes = quint64(n - h);

    if (!timestamp || *timestamp != stamp) {
        if (!unit.isEmpty() || !fragment.isEmpty())
            damaged = true;  // the previous picture never saw its marker
        noteLost();
        if (timestamp && !sourceStarts)
            noteStep(stamp);
        missedSince = false;
        begun = true;
        begunBytes = 0;
        clearPicture();
        timestamp = stamp;
        // A picture is whole only when its first packet came right after the previous
        // picture's marker: after a loss its leading slices may be gone, and what is left
        // must not pass for a whole picture, key picture or not.
        if (!sourceStarts && !afterMarker)
            startOver();
    }
    afterMarker = second & 0x80;
    begunBytes += packetBytes;
    if (skipping)
        return std::nullopt;

    if (!takePayload(packet.sliced(h, n - h))) {
        startOver();
        return std::nullopt;
    }
    if (!(second & 0x80))
        return std::nullopt;
    return finishPicture();
}

// False when the picture cannot go on.
bool PictureAssembler::takePayload(QByteArrayView payload)
{
    const int type = byteAt(payload, 0) & 0x1F;
    if (type >= 1 && type <= 23)
        return fragment.isEmpty() && addNal(payload);
    if (type == nalStapA) {
        if (!fragment.isEmpty())
            return false;
        qsizetype at = 1;
        int units = 0;
        while (at < payload.size()) {
            if (payload.size() - at < 2)
                return false;
            const qsizetype length = bigEndian16(payload, at);
            if (length == 0 || at + 2 + length > payload.size() || !addNal(payload.sliced(at + 2, length)))
                return false;
            at += 2 + length;
            ++units;
        }
        return units > 0;
    }
    if (type == nalFuA && payload.size() > 2)
        return takeFragment(payload);
    return false;
}

bool PictureAssembler::takeFragment(QByteArrayView payload)
{
    const quint8 indicator = byteAt(payload, 0);
    const quint8 header = byteAt(payload, 1);
    const char rebuilt = char((indicator & 0xE0) | (header & 0x1F));
    const int type = header & 0x1F;
    const bool starts = header & 0x80;
    const bool ends = header & 0x40;
    const bool wellFormed = !(header & 0x20) && type >= 1 && type <= 23 && !(starts && ends);
    if (starts) {
        const bool wasEmpty = fragment.isEmpty();
        fragment.append(rebuilt);
        if (!wellFormed || !wasEmpty)
            return false;
    } else if (!wellFormed || fragment.isEmpty() || fragment[0] != rebuilt) {
        return false;
    }
    if (fragment.size() + unit.size() + payload.size() + 2 > mostPictureBytes)
        return false;
    fragment.append(payload.sliced(2));
    if (!ends)
        return true;
    const bool added = addNal(fragment);
    fragment.resize(0);
    return added;
}

std::optional<PictureAssembler::Picture> PictureAssembler::finishPicture()
{
    if (!fragment.isEmpty()) {
        startOver();
        return std::nullopt;
    }
    std::optional<Picture> finished;
    if (hasSlice && (!damaged || hasIdr) && !sps.isEmpty() && !pps.isEmpty()) {
        const qsizetype prefix = hasIdr ? 2 * startCodeSize + sps.size() + pps.size() : 0;
        if (prefix + unit.size() > mostPictureBytes) {
            damaged = true;
        } else {
            lastUnitSize = unit.size();
            finished.emplace();
            finished->key = hasIdr;
            if (hasIdr) {
                finished->annexB.reserve(prefix + unit.size());
                finished->annexB.append(startCode, startCodeSize).append(sps);
                finished->annexB.append(startCode, startCodeSize).append(pps);
                finished->annexB.append(unit);
            } else {
                finished->annexB = std::move(unit);
            }
            damaged = false;
        }
    }
    if (finished)
        givenOut = true;
    if (finished || !hasSlice)
        begun = false;  // given out, or no picture at all (parameter sets alone, say)
    noteLost();
    clearPicture();
    return finished;
}

void PictureAssembler::noteStep(quint32 stamp)
{
    // At most this many pictures are counted for one gap: a longer one is the sender pausing.
    constexpr quint32 mostSkipped = 300;
    const quint32 gap = stamp - *timestamp;
    if (gap == 0 || gap >= 0x80000000u)
        return;  // a timestamp going back is no step
    if (!missedSince) {
        step = gap;
        return;
    }
    if (step == 0 || !givenOut)
        return;
    const quint32 pictures = (gap + step / 2) / step;
    if (pictures >= 2)
        lost += std::min(pictures - 1, mostSkipped);
}

void PictureAssembler::noteLost()
{
    if (begun && givenOut) {
        ++lost;
        noteBroken(begunBytes);
    }
    begun = false;
}

void PictureAssembler::noteBroken(quint64 bytes)
{
    ++broken.pictures;
    broken.bytes += bytes;
    broken.lastUs = lastPacketAt;
}

} // namespace zorv::core
