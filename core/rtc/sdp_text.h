#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

class QUrl;

// Readers of the far end's SDP text (RFC 8866) for the two WebRTC sides. Pure functions of
// outside input: they keep no state and may run on any thread.
namespace zorv::core::sdp {

// An SDP without its candidate lines, and those candidates ("candidate:..." without "a=").
struct Split {
    QByteArray text;
    QList<QByteArray> candidates;
};

// The H.264 video description chosen from an SDP.
struct Video {
    int payloadType = 0;  // 96 to 127
    QByteArray mid;       // 1 to 64 bytes of A-Z, a-z, 0-9, "-" and "_"
    QByteArray fmtp;      // the chosen type's format parameters as written, or empty
    QByteArray sps;       // from "sprop-parameter-sets" (no start code), or empty
    QByteArray pps;
    bool nack = false;    // "a=rtcp-fb:" for the type (or "*") with "nack" alone: lost packets may be asked for
};

// A remote ICE candidate judged, and written anew in a fixed form when it is usable.
struct Judged {
    enum Verdict : int {
        Taken = 0,         // well formed and usable; line holds it
        Malformed = 1,     // not a well-formed candidate, or a number out of range
        NotUdp = 2,        // a transport other than UDP
        NotAnAddress = 3,  // not a numeric IPv4 or IPv6 address (a host name, for instance)
        Unusable = 4,      // unspecified, multicast, broadcast, or loopback when not allowed
    };
    int verdict = Malformed;
    QByteArray line;  // empty unless Taken
};

// Takes the candidate lines and "a=end-of-candidates" out; keeps every other non-empty line
// as it was written, carriage return included, each ended by a line feed.
Split split(QByteArrayView text);

// Chooses the H.264 section's payload type that the program can decode: packetization mode 1,
// a baseline, main or high profile, and parameter sets that read. With allowed empty any
// payload type may be chosen; otherwise only the allowed ones, in the far end's order.
std::optional<Video> chooseVideo(QByteArrayView text, const QList<int>& allowed);

// The mid of the single data-channel section ("m=application").
std::optional<QByteArray> applicationMid(QByteArrayView text);

// Judges one "candidate:" text; loopback addresses pass only when allowed.
Judged judgeCandidate(QByteArrayView candidate, bool loopbackAllowed);

// Shape checks shared by the readers.
bool sizeFits(QByteArrayView text);
bool midsSound(QByteArrayView text);
bool oneApplicationSection(QByteArrayView text);

} // namespace zorv::core::sdp

namespace zorv::core {

// True for the host "localhost" and for loopback addresses (127.0.0.0/8, ::1).
bool isLoopback(const QUrl& address);

} // namespace zorv::core
