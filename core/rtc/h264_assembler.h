#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <optional>

namespace zorv::core {

// Pictures of a stream that came, whole or not, and could not be given out, with the bytes
// of their packets and the steady clock of the last one (0: none came).
struct BrokenPictures {
    quint64 pictures = 0;
    quint64 bytes = 0;
    qint64 lastUs = 0;

    BrokenPictures& operator+=(const BrokenPictures& more)
    {
        pictures += more.pictures;
        bytes += more.bytes;
        lastUs = qMax(lastUs, more.lastUs);
        return *this;
    }
};

// Turns the RTP packets of one receive-only H.264 track (RFC 6184, packetization mode 1:
// single NAL units, STAP-A and FU-A) into whole Annex B access units, and keeps the finished
// ones in a bounded queue for the GUI thread, together with the pacing of key-frame requests.
//
// Strict on purpose: whatever cannot be placed with certainty throws away the picture being
// built and waits for the next key picture, so a decoder is never fed a picture whose
// references are missing. Key pictures carry the SPS and PPS in front of them.
//
// Not thread-safe: it lives inside a WebRTC mailbox and is only touched under that mailbox's
// lock (written on the library's packet thread, read on the GUI thread).
struct PictureAssembler {
    struct Picture {
        QByteArray annexB;  // the access unit, every NAL unit behind 00 00 00 01
        bool key = false;   // it holds an IDR slice
        qint64 arrivedUs = 0;  // steady clock when its last packet arrived (set by takePacket)
    };

    static constexpr qsizetype mostPictureBytes = 4 * 1024 * 1024;
    static constexpr qsizetype mostParameterSetBytes = 65536;
    static constexpr qsizetype mostPacketBytes = 65536;
    // The pictures a connection's queue holds for the GUI thread: what comes in two seconds at
    // 30 a second. The GUI thread takes them between its own work (drawing, in software too),
    // and on a busy machine it is held back now and then for a quarter of a second or more; a
    // queue that overflows meanwhile throws the stream away until its next key picture, seconds
    // later (never, from a far end that makes one only as it starts and on request, and a
    // JetKVM answers none). So the queue holds what a GUI thread late by a second or two finds
    // there, and it bounds the memory a far end that sends faster than the GUI thread takes can
    // grow: at most this many pictures, of at most mostBytesWaiting together.
    static constexpr qint32 picturesWaitingForTheGuiThread = 64;
    static constexpr qsizetype mostBytesWaiting = 32 * 1024 * 1024;

    PictureAssembler(quint32 payloadType, qint32 mostPicturesWaiting, qint32 keyFrameGapMs);

    // Whether the two units are usable parameter sets: 1 to 65536 bytes each, an SPS and a
    // PPS by their NAL type with the forbidden bit clear (the NRI bits do not matter).
    static bool parameterSetsFit(QByteArrayView sps, QByteArrayView pps);

    // --- The RTP and H.264 state ---

    // Feeds one RTP packet; gives the picture this packet completed, if any (arrivedUs 0).
    std::optional<Picture> assemble(QByteArrayView packet);
    // Parameter sets known before any packet (from the far end's SDP); leaves `damaged` alone.
    bool setParameterSets(QByteArrayView newSps, QByteArrayView newPps);
    // Appends one NAL unit to the picture being built.
    bool addNal(QByteArrayView nal);
    // Throws the picture away; everything up to the next timestamp is ignored and only a key
    // picture may be given out next.
    void startOver();
    // Empties the picture being built; leaves `damaged` as it is.
    void clearPicture();

    // --- The queue of finished pictures and key-frame pacing ---

    // Feeds one packet that arrived at arrivedUs; true when pictures wait afterwards.
    bool takePacket(QByteArrayView packet, qint64 arrivedUs);
    void queuePicture(Picture picture);
    QList<Picture> takePictures();
    // Holds back non-key pictures; letting go again resumes at the next key picture.
    void hold(bool on);
    // Empties the queue and throws non-key pictures away until a key picture comes.
    void dropWaiting();
    // After every packet: the stream needs a key frame and the gap allows one now. Records it.
    bool wantsKeyFrame(qint64 nowUs);
    // An explicit request: goes now (recorded) or is noted as owed.
    bool mayAskKeyFrame(qint64 nowUs);
    // An owed request whose time has come (recorded).
    bool deferredAskDue(qint64 nowUs);
    qint64 microsBeforeNextAsk(qint64 nowUs) const;

    // The RTP and H.264 state.
    quint32 payloadType;
    std::optional<quint16> expectedSequence;
    std::optional<quint32> source;
    std::optional<quint32> timestamp;
    QByteArray unit;
    QByteArray fragment;
    QByteArray sps;
    QByteArray pps;
    bool damaged = true;
    bool hasIdr = false;
    bool hasSlice = false;
    bool skipping = false;
    bool afterMarker = false;  // the last packet in sequence ended a picture
    // Pictures of the running stream that could not be given out: every timestamp begun since
    // the first picture was given out whose picture was broken or waited for a key picture,
    // and the pictures none of whose packets came, told by the gap in the timestamps at the
    // stream's own step. Those that came whole before the first picture, and those held back
    // or waited out on the queue's side, are not counted here.
    quint64 lost = 0;
    // What came of the pictures that were not given out, whole or not, since the first one
    // was: the pictures counted lost above and those waited out or held back on the queue's
    // side, with the bytes of their packets, and the steady clock of the last such packet.
    BrokenPictures broken;
    // The timestamp step from one picture to the next, as last seen with no packet missing
    // between (90 kHz units; 0 until seen).
    quint32 step = 0;
    bool missedSince = false;  // a packet went missing since the present timestamp began

    // The queue and the pacing.
    qint32 mostPicturesWaiting;
    qint32 keyFrameGapMs;
    QList<Picture> waiting;
    qint64 lastPictureAt = 0;
    qint64 lastPacketAt = 0;  // steady clock of the last packet of the stream, whole or not
    qint64 lastAskAt = 0;
    bool asked = false;
    bool askPending = false;
    bool holding = false;
    bool waitForKey = false;
    quint64 assembled = 0;
    quint64 handedOver = 0;
    quint64 runs = 0;
    quint64 letGo = 0;
    quint64 skippedWhileHeld = 0;
    quint64 keyAsks = 0;

private:
    bool takePayload(QByteArrayView payload);
    bool takeFragment(QByteArrayView payload);
    std::optional<Picture> finishPicture();
    bool tooEarly(qint64 nowUs) const;
    void recordAsk(qint64 nowUs);

    // Notes that the picture of the present timestamp came to nothing (once per timestamp).
    void noteLost();
    // A new timestamp begins: learns the step, or counts the pictures skipped whole.
    void noteStep(quint32 stamp);
    // Counts one picture not given out, with its bytes.
    void noteBroken(quint64 bytes);

    qsizetype lastUnitSize = 0;
    bool givenOut = false;  // a picture was given out since the assembler began
    bool begun = false;     // a packet of the present timestamp was read and its picture is not out
    quint64 begunBytes = 0;  // the bytes of the packets of the present timestamp
};

} // namespace zorv::core
