#pragma once

// A small WebRTC layer: peer connections, receive-only video tracks that hand over raw RTP
// packets, and data channels, each named by an integer id. Every operation answers a negative
// number (or false) for failure. Callbacks are plain functions called on the layer's own
// threads, never on the caller's: connection, gathering, channel and far-object callbacks on
// the layer's event thread (one for the process), track packets on a GStreamer streaming
// thread. Once a delete call returns, no callback of that object starts, and one already
// running on another thread has finished.
//
// How each operation maps onto GStreamer's webrtcbin:
//   makeConnection       a pipeline holding one webrtcbin (bundle-policy max-bundle), brought
//                        to READY; its libnice agent offers only the given addresses, with
//                        UPnP and ICE over TCP off; the socket ICE selects for the media gets
//                        a receive buffer of 2 MiB (see rtc_receive_buffer.h)
//   onStateChange        notify::connection-state (the numbers of ConnectionState)
//   onGatheringChange    notify::ice-gathering-state (the numbers of GatheringState)
//   onFarTrack           pad-added for a transceiver that no addTrack made
//   onFarChannel         on-data-channel
//   addTrack             a RECVONLY transceiver whose codec preferences are read from the
//                        media description (payload types, rtpmap, fmtp, rtcp-fb, mid); the
//                        local description's video section is written back as given
//   keepReceiverReports  nothing to do: webrtcbin's RTP session sends receiver reports
//   onMessage            track: an appsink linked in pad-added, one call per RTP packet;
//                        channel: on-message-string / on-message-data
//   addChannel           create-data-channel (reliable, ordered), made before the offer
//   onOpen / onClosed    a data channel's ready-state reaching open / closed
//   startLocalDescription create-offer or create-answer, then set-local-description (an
//                        answer is DTLS server: a=setup:passive; an offer's data section
//                        gets port 9 without a=bundle-only, which webrtcbin would write);
//                        each waits for webrtcbin's promise, and an error in its reply is
//                        the call's failure
//   localDescription     the local-description property as SDP text
//   setRemoteDescription set-remote-description, waiting for its promise likewise; before it,
//                        where the track's media description and the far end's video section
//                        both have generic NACK ("a=rtcp-fb:<type> nack") for a payload type,
//                        the transceiver's do-nack, so the jitter buffer asks for lost packets
//                        again, and a jitter-buffer latency that leaves room for the answer
//   addRemoteCandidate   add-ice-candidate on the bundled line 0
//   isOpen               channel: ready-state open; track: connection-state connected
//   send                 send-string / send-data
//   bufferedAmount       the data channel's buffered-amount
//   askKeyFrame          an upstream force-key-unit event on the track's source pad, which
//                        the RTP session sends as RTCP PLI
//   deleteChannel, deleteTrack, deleteConnection
//                        the callbacks are dropped at once; the pipeline is taken down on the
//                        layer's event thread
//
// What webrtcbin does not give, and how the layer stands in:
//   - track packets are not raw from the socket: they pass webrtcbin's RTP session and jitter
//     buffer first (latency 20 ms, 150 ms with NACK; see rtc.cpp), which drops duplicates,
//     puts reordered packets back in order within that time and, with NACK, puts in the
//     packets the far end sent again; sequence numbers, SSRC and payload type stay, and a
//     packet still missing then shows as a gap in the sequence numbers
//   - repair streams (RTX on a stream of its own, RED, ULPFEC) are taken only where a track's
//     media description names them; otherwise none can be negotiated, and the RTP bin is made
//     without webrtcbin's per-packet elements for them (see leaveOutRepair in rtc.cpp)
//   - receiver reports cannot be turned on or off: the RTP session always sends them
//   - a key-frame request is a PLI only when the media description offers "nack pli" (a FIR
//     would need "ccm fir"); without either the request is refused
//   - no renegotiation: channels and tracks are made before the first description
//   - an offer's data section is written as webrtcbin does not (port 9, no bundle-only),
//     since far ends refuse to answer a section of port 0 and readers take it as refused
//   - the setup has only the ICE addresses and the largest message: no port range, MTU,
//     proxy or certificate choice; ICE servers are never used

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::platform::rtc {

// The numbers every state callback gives.
enum ConnectionState : int {
    ConnectionNew = 0,
    ConnectionConnecting = 1,
    ConnectionConnected = 2,
    ConnectionDisconnected = 3,
    ConnectionFailed = 4,
    ConnectionClosed = 5,
};

enum GatheringState : int {
    GatheringNew = 0,
    GatheringInProgress = 1,
    GatheringComplete = 2,
};

enum class DescriptionKind { Offer, Answer };

struct ConnectionSetup {
    // The local addresses ICE offers (IPv4 or IPv6 literals, loopback allowed). Empty: every
    // address of the machine's interfaces except loopback.
    std::vector<std::string> addresses;
    // The largest data-channel message this connection sends or takes; 0 is 65536.
    uint64_t mostMessageBytes = 0;
};

using StateCall = void (*)(int connection, int state);
using GatheringCall = void (*)(int connection, int state);
using FarTrackCall = void (*)(int connection, int track);
using FarChannelCall = void (*)(int connection, int channel);
using OpenCall = void (*)(int id);
using ClosedCall = void (*)(int id);
// A channel's text message comes with size -(length + 1) and a NUL after its bytes; a binary
// message with its length. A track's RTP packet comes with its length.
using MessageCall = void (*)(int id, const char* data, int size);

// A new peer connection's id, or negative.
int makeConnection(const ConnectionSetup& setup);
int deleteConnection(int connection);

int onStateChange(int connection, StateCall call);
int onGatheringChange(int connection, GatheringCall call);
int onFarTrack(int connection, FarTrackCall call);
int onFarChannel(int connection, FarChannelCall call);

// A receive-only video track described by a media description ("m=video 9 UDP/TLS/RTP/SAVPF
// <payload types>", a=mid, a=recvonly, a=rtcp-mux and per payload type a=rtpmap, a=fmtp and
// a=rtcp-fb lines, CR LF ended); its id or negative.
int addTrack(int connection, const char* mediaDescription);
int keepReceiverReports(int track);
int deleteTrack(int track);
// Asks the far end for a key frame (RTCP PLI); negative when the track cannot ask.
int askKeyFrame(int track);

// A reliable, ordered data channel; its id or negative. Channels are made before the offer.
int addChannel(int connection, const char* label);
int deleteChannel(int channel);
int onOpen(int channel, OpenCall call);
int onClosed(int channel, ClosedCall call);
// Sends a message: size negative means text up to its NUL, otherwise that many bytes.
int send(int channel, const char* data, int size);
// Bytes taken by send and not yet handed to the transport; negative on failure.
int bufferedAmount(int channel);

// For a track: its RTP packets; for a channel: its messages.
int onMessage(int id, MessageCall call);
// Whether a channel is open, or a track's connection is connected.
bool isOpen(int id);

// Makes the offer (or, after an offer was set as remote description, the answer) and sets it
// as the local description; negative when the library cannot make it or refuses it. The text
// is complete, candidates included, once gathering reports GatheringComplete.
int startLocalDescription(int connection, DescriptionKind kind);
// Copies the local description with a terminating NUL into buffer; answers the size it needs
// (NUL included) when buffer is null, the size written, or negative (none yet, too small).
int localDescription(int connection, char* buffer, int size);
// Negative when the text is not SDP or the library refuses the description (for example
// one without ICE credentials).
int setRemoteDescription(int connection, const char* sdp, DescriptionKind kind);
// One remote candidate line ("candidate:..." or "a=candidate:..."); mid may be null.
int addRemoteCandidate(int connection, const char* candidate, const char* mid);

} // namespace zorv::platform::rtc
