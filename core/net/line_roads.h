#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QUrl>

namespace zorv::core::line {
Q_NAMESPACE

// Where and how a device line connects. Copied by the line; `authorization` is a secret the
// line wipes once the upgrade request is written.
struct Road {
    QUrl url;               // "https" (or "wss") means TLS, default port 443; anything else plain TCP, port 80
    QByteArray target;      // request target of the upgrade request, e.g. "/janus/ws"
    QByteArray cookie;      // "name=value" sent as the credential, or empty
    bool pinned = false;    // only a certificate with pinnedDigest is accepted
    QByteArray pinnedDigest; // SHA-256 of the pinned certificate's DER form, 32 bytes
    bool noCredential = false; // the line goes without any credential header
    QByteArray authToken;   // value of an "X-Auth-Token" header, or empty
    QByteArray authorization; // value of an "Authorization" header, or empty
    // The upgrade request, holding the credential, is made secretSharedFrom bytes long (spaces
    // before a header's value) so that a TLS line lends it to its socket whole and no copy is
    // left: for a device known to take heads of 8 KiB.
    bool requestLentWhole = false;
    // Over TLS: the session the device handed out on an earlier such line to the same host,
    // port and trust is offered again, and the one it hands out on this line, once its
    // certificate was taken, is kept for the next (a short handshake in place of a whole one).
    bool resumesTlsSession = false;
};

// A block of secret bytes this size or larger a TLS line's socket seals from the block itself;
// a shorter one it copies into a buffer of its own, which it frees unzeroed.
inline constexpr qsizetype secretSharedFrom = 4096;

// The paces of one line. Every value comes from the caller: the line has no defaults.
struct Limits {
    quint32 openMs = 0;            // from open until the line must be open
    qint64 outgoingRoom = 0;       // most bytes handed over and not yet gone out, the new message included
    quint32 closeWaitMs = 0;       // how long close waits for the device to end the connection
    qint32 sendTimeoutMs = 0;      // longest time bytes handed over while open may take to go out
    qint64 largestMessage = 0;     // largest incoming message (or plain-bytes chunk)
    qint64 bytesPerSecond = 0;     // most incoming bytes in one second of the line's clock
    qint32 messagesPerSecond = 0;  // most incoming frames (or chunks) in one second of the line's clock
};

// Why a line ended; the argument of DeviceLine::ended. Callers word these themselves.
enum class End {
    NotAsked = 0,            // the road breaks the road rules, or a plain-bytes line has no host
    TlsDamaged = 1,          // the address wants TLS and this process has none
    NotReached = 2,          // no line thread, or the connection ended before the request was written
    CertificateUnread = 3,   // pinned "https" road whose digest is not 32 bytes
    CertificateChanged = 4,  // the device's certificate is not the pinned one
    CertificateUntrusted = 5, // TLS errors and nothing pinned
    CertificateOfUnknownSigner = 6, // a TLS error about another certificate than the device's own
    Silent = 7,              // openMs ran out after the request was written (plain bytes: before connecting)
    SignedOut = 8,           // the upgrade was answered 401
    Refused = 9,             // the upgrade was answered 403
    NotLetIn = 10,           // any other answer, or one that fails the answer checks
    Fell = 11,               // the connection ended once the request was out, or the device sent a close frame
    Misbehaved = 12,         // the device broke a frame rule or a size or rate limit
    TakesNothing = 13,       // outgoing bytes would not fit in outgoingRoom
    Late = 14,               // bytes handed over while open did not go out within sendTimeoutMs
};
Q_ENUM_NS(End)

// The kind of a line decides its handshake headers, answer checks and accepted messages.
enum class Kind { Ordinary, Server, Signalling, WebConsole, PlainBytes };

// Whether the road may be opened by a line of this kind (plain bytes only needs a host).
bool roadPasses(const Road& road, Kind kind);

// A subprotocol a line may ask for: 1 to 64 bytes of a-z, 0-9 and "-".
bool protocolShaped(const QByteArray& protocol);

// The default port of the road's scheme: 443 for "https", 80 otherwise.
int defaultPort(const QUrl& url);

// Whether the road's scheme asks for TLS.
bool usesTls(const QUrl& url);

} // namespace zorv::core::line
