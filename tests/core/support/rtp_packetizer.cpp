#include "rtp_packetizer.h"

namespace zorv::test {

namespace {

int typeOf(QByteArrayView nal)
{
    return nal.isEmpty() ? 0 : quint8(nal[0]) & 0x1F;
}

// The start of each NAL unit's bytes and its end, start codes left out.
QList<QByteArrayView> nalUnits(QByteArrayView annexB)
{
    QList<QByteArrayView> units;
    qsizetype at = annexB.indexOf(QByteArrayView("\0\0\1", 3));
    while (at >= 0) {
        const qsizetype begin = at + 3;
        qsizetype next = annexB.indexOf(QByteArrayView("\0\0\1", 3), begin);
        qsizetype end = next < 0 ? annexB.size() : next;
        while (end > begin && annexB[end - 1] == 0 && next >= 0)
            --end;  // the zero byte of a four-byte start code
        units.append(annexB.sliced(begin, end - begin));
        at = next;
    }
    return units;
}

} // namespace

QList<AccessUnit> accessUnits(QByteArrayView annexB)
{
    QList<AccessUnit> units;
    bool sliceSeen = true;
    bool delimited = false; // once a delimiter came, only delimiters begin units
    for (QByteArrayView nal : nalUnits(annexB)) {
        const int type = typeOf(nal);
        const bool slice = type == 1 || type == 5;
        delimited = delimited || type == 9;
        const bool begins = type == 9 || (!delimited && sliceSeen && (slice || type == 6 || type == 7 || type == 8));
        if (begins || units.isEmpty()) {
            units.append(AccessUnit{});
            sliceSeen = false;
        }
        if (type == 9)
            continue;
        units.last().nals.append(nal.toByteArray());
        units.last().key = units.last().key || type == 5;
        sliceSeen = sliceSeen || slice;
    }
    return units;
}

RtpPacketizer::RtpPacketizer(Options options) : options(options), sequence(options.firstSequence)
{
}

QByteArray RtpPacketizer::packet(QByteArrayView payload, quint32 timestamp, bool marker)
{
    QByteArray bytes(12, '\0');
    bytes[0] = char(0x80);
    bytes[1] = char((marker ? 0x80 : 0) | (options.payloadType & 0x7F));
    bytes[2] = char(sequence >> 8);
    bytes[3] = char(sequence);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = char(timestamp >> (24 - 8 * i));
        bytes[8 + i] = char(options.ssrc >> (24 - 8 * i));
    }
    ++sequence;
    bytes.append(payload);
    return bytes;
}

QList<QByteArray> RtpPacketizer::packetize(const AccessUnit& unit, quint32 timestamp)
{
    QList<QByteArray> payloads;
    QByteArray aggregate;
    int aggregated = 0;
    quint8 aggregateNri = 0;
    const auto flush = [&] {
        if (aggregated == 1)
            payloads.append(aggregate.sliced(3));
        else if (aggregated > 1)
            payloads.append(char(aggregateNri | 24) + aggregate.sliced(1));
        aggregate.clear();
        aggregated = 0;
        aggregateNri = 0;
    };
    for (const QByteArray& nal : unit.nals) {
        if (options.aggregate && nal.size() + 2 + 1 + aggregate.size() <= options.mtu) {
            if (aggregate.isEmpty())
                aggregate.append('\0');
            aggregate.append(char(nal.size() >> 8)).append(char(nal.size())).append(nal);
            aggregateNri = qMax<quint8>(aggregateNri, quint8(nal[0]) & 0x60);
            ++aggregated;
            continue;
        }
        flush();
        if (nal.size() <= options.mtu) {
            if (options.aggregate && nal.size() + 3 <= options.mtu) {
                aggregate.append('\0').append(char(nal.size() >> 8)).append(char(nal.size())).append(nal);
                aggregateNri = quint8(nal[0]) & 0x60;
                aggregated = 1;
            } else {
                payloads.append(nal);
            }
            continue;
        }
        const char indicator = char((quint8(nal[0]) & 0xE0) | 28);
        const quint8 type = quint8(nal[0]) & 0x1F;
        const qsizetype step = options.mtu - 2;
        for (qsizetype at = 1; at < nal.size(); at += step) {
            const qsizetype length = qMin(step, nal.size() - at);
            quint8 header = type;
            if (at == 1)
                header |= 0x80;
            if (at + length == nal.size())
                header |= 0x40;
            payloads.append(QByteArray(1, indicator) + char(header) + nal.sliced(at, length));
        }
    }
    flush();
    QList<QByteArray> packets;
    for (qsizetype i = 0; i < payloads.size(); ++i)
        packets.append(packet(payloads[i], timestamp, i + 1 == payloads.size()));
    return packets;
}

QList<QList<QByteArray>> packetizeStream(const QList<AccessUnit>& units, RtpPacketizer::Options options)
{
    RtpPacketizer sender(options);
    QList<QList<QByteArray>> packets;
    quint32 timestamp = 90000;
    for (const AccessUnit& unit : units) {
        packets.append(sender.packetize(unit, timestamp));
        timestamp += 3000;
    }
    return packets;
}

} // namespace zorv::test
