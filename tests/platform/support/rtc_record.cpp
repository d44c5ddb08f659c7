#include "rtc_record.h"

#include "platform/rtc/rtc.h"

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace rtc = zorv::platform::rtc;

const char* const videoDescription =
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=recvonly\r\na=rtcp-mux\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1\r\n"
    "a=rtcp-fb:96 nack pli\r\n";

RtcRecord& RtcRecord::the()
{
    static RtcRecord record;
    return record;
}

void RtcRecord::clear()
{
    std::lock_guard g(lock);
    states.clear();
    gathering.clear();
    sizeWhenGathered.clear();
    opened.clear();
    closed.clear();
    messages.clear();
    packets.clear();
    farChannels.clear();
    packetsAfterDelete = 0;
    deletedTrack = -1;
}

void RtcRecord::listen(int connection, int track, const QList<int>& channels)
{
    rtc::onStateChange(connection, [](int pc, int state) {
        std::lock_guard g(the().lock);
        the().states[pc].append(state);
    });
    rtc::onGatheringChange(connection, [](int pc, int state) {
        // Read on the layer's thread, the way a caller does when gathering completes.
        int size = state == rtc::GatheringComplete ? rtc::localDescription(pc, nullptr, 0) : 0;
        std::lock_guard g(the().lock);
        the().gathering[pc].append(state);
        if (state == rtc::GatheringComplete)
            the().sizeWhenGathered[pc] = size;
    });
    rtc::onFarChannel(connection, [](int, int channel) {
        {
            std::lock_guard g(the().lock);
            the().farChannels.append(channel);
        }
        rtc::deleteChannel(channel);
    });
    if (track >= 0)
        rtc::onMessage(track, [](int id, const char* data, int size) {
            if (id == the().deletedTrack)
                ++the().packetsAfterDelete;
            if (size < 12)
                return;
            const auto* p = reinterpret_cast<const unsigned char*>(data);
            Packet packet{id, quint16(p[2] << 8 | p[3]),
                          quint32(p[8]) << 24 | quint32(p[9]) << 16 | quint32(p[10]) << 8 | p[11],
                          p[1] & 0x7f};
            std::lock_guard g(the().lock);
            the().packets.append(packet);
        });
    for (int channel : channels) {
        rtc::onOpen(channel, [](int id) {
            std::lock_guard g(the().lock);
            the().opened.append(id);
        });
        rtc::onClosed(channel, [](int id) {
            std::lock_guard g(the().lock);
            the().closed.append(id);
        });
        rtc::onMessage(channel, [](int id, const char* data, int size) {
            Message m{id, size < 0 ? QByteArray(data, -size - 1) : QByteArray(data, size), size < 0};
            std::lock_guard g(the().lock);
            the().messages.append(m);
        });
    }
}

int RtcRecord::lastState(int connection)
{
    std::lock_guard g(lock);
    const auto& list = states[connection];
    return list.isEmpty() ? -1 : list.last();
}

bool RtcRecord::gatheringComplete(int connection)
{
    std::lock_guard g(lock);
    return gathering[connection].contains(rtc::GatheringComplete);
}

int RtcRecord::packetCount()
{
    std::lock_guard g(lock);
    return int(packets.size());
}

QList<RtcRecord::Packet> RtcRecord::packetsCopy()
{
    std::lock_guard g(lock);
    return packets;
}

QList<RtcRecord::Message> RtcRecord::messagesCopy()
{
    std::lock_guard g(lock);
    return messages;
}

int RtcRecord::openedCount()
{
    std::lock_guard g(lock);
    return int(opened.size());
}

int RtcRecord::farChannelCount()
{
    std::lock_guard g(lock);
    return int(farChannels.size());
}

QByteArray localText(int connection)
{
    int size = rtc::localDescription(connection, nullptr, 0);
    if (size <= 0)
        return {};
    QByteArray text(size, '\0');
    if (rtc::localDescription(connection, text.data(), size) != size)
        return {};
    text.chop(1);
    return text;
}

QByteArray withoutCandidates(const QByteArray& sdp, QList<QByteArray>& candidates)
{
    QByteArray rest;
    for (const QByteArray& line : sdp.split('\n')) {
        QByteArray l = line.trimmed();
        if (l.startsWith("a=candidate:"))
            candidates.append(l);
        else if (!l.isEmpty())
            rest += l + "\r\n";
    }
    return rest;
}

bool consecutive(const QList<RtcRecord::Packet>& packets)
{
    for (qsizetype i = 1; i < packets.size(); ++i)
        if (quint16(packets[i - 1].sequence + 1) != packets[i].sequence)
            return false;
    return true;
}

int receiveBufferOfPort(int port)
{
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        int type = 0;
        socklen_t typeSize = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_DGRAM
            || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.ss_family != AF_INET
            || ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) != port)
            continue;
        int bytes = 0;
        socklen_t bytesSize = sizeof bytes;
        return getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, &bytesSize) == 0 ? bytes : -1;
    }
    return -1;
}

int firstCandidatePort(const QByteArray& sdp)
{
    for (const QByteArray& line : sdp.split('\n')) {
        // candidate:<foundation> <component> <transport> <priority> <address> <port> typ ...
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (line.startsWith("a=candidate:") && fields.size() >= 6 && fields[2].toLower() == "udp")
            return fields[5].toInt();
    }
    return 0;
}
