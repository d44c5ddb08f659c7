#pragma once

// The media description a track is made from, read into the parts webrtcbin needs: its caps
// (codec preferences) and the lines written back into the local description's video section.

#include <string>
#include <vector>

// Included only by the layer's own sources.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>

namespace zorv::platform::rtc {

struct MediaDescription {
    std::string mid;
    std::vector<int> payloadTypes;
    // The attribute lines other than mid and direction, without "a=", in their order.
    std::vector<std::string> attributes;
};

// False when the text is not a video media description with 1 to 32 payload types, each
// with an rtpmap line.
bool readMediaDescription(const std::string& text, MediaDescription& into);

// One structure per payload type: application/x-rtp with the rtpmap's encoding and clock
// rate, the fmtp parameters and the rtcp-fb flags; the first also the mid (a-mid). The caller
// owns it.
GstCaps* mediaCaps(const MediaDescription& media);

// Writes the video section of a local description as described: the payload list and the
// rtpmap, fmtp and rtcp-fb lines; every other line of the section stays.
void writeVideoSection(GstSDPMessage* sdp, const MediaDescription& media);

// Whether lost packets are to be asked for again: a payload type of the track has generic NACK
// ("a=rtcp-fb:<type> nack", no parameter) in its media description and in the far end's video
// section ("a=rtcp-fb:* nack" there stands for every type).
bool nackAgreed(const GstSDPMessage* far, const MediaDescription& media);

// Whether a payload type of the track is a repair stream: retransmission on a stream of its own
// ("rtx"), redundancy ("red") or forward error correction ("ulpfec", "flexfec"), by its rtpmap.
bool namesRepair(const MediaDescription& media);

// Makes every section of an answer DTLS server (a=setup:passive).
void answerAsDtlsServer(GstSDPMessage* sdp);

// Gives an offer's data-channel section port 9 and drops its "bundle-only": webrtcbin writes
// it as a section that a far end may refuse (port 0) and that a reader cannot tell from a
// refused one. The BUNDLE group still carries it on the first section's transport.
void offerDataSectionOpenly(GstSDPMessage* sdp);

} // namespace zorv::platform::rtc
