#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

namespace zorv::test {

// One access unit of an Annex B stream: its NAL units without start codes.
struct AccessUnit {
    QList<QByteArray> nals;
    bool key = false;  // holds an IDR slice
};

// Cuts an Annex B stream (start codes of three or four bytes) into access units, a new one
// beginning at each access unit delimiter (NAL type 9, which is left out) or, in a stream
// without them, at each slice's first NAL of parameter sets or SEI before it.
QList<AccessUnit> accessUnits(QByteArrayView annexB);

// A small RTP sender for H.264 (RFC 6184, packetization mode 1).
class RtpPacketizer {
public:
    struct Options {
        quint8 payloadType = 96;
        quint32 ssrc = 0x11223344;
        quint16 firstSequence = 1000;
        qsizetype mtu = 1200;        // the most payload bytes of one packet
        bool aggregate = true;        // small units before a slice go together in a STAP-A
    };
    explicit RtpPacketizer(Options options);

    // The packets of one access unit sent at the given RTP timestamp; the last has the marker.
    QList<QByteArray> packetize(const AccessUnit& unit, quint32 timestamp);
    // One packet with the given payload, next sequence number.
    QByteArray packet(QByteArrayView payload, quint32 timestamp, bool marker);

    Options options;
    quint16 sequence;
};

// Every packet of a stream, one list per access unit, at 90 kHz and 30 pictures a second.
QList<QList<QByteArray>> packetizeStream(const QList<AccessUnit>& units, RtpPacketizer::Options options);

} // namespace zorv::test
